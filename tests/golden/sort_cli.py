# sort: the command line, its texts, messages and exit statuses.

HELP = (
    "Usage: sort [OPTION]... [FILE]...\n"
    "Write sorted concatenation of all FILE(s) to standard output.\n"
    "\n"
    "  +POS1 [-POS2]    start a key at POS1, end it *before* POS2 (obsolescent)\n"
    "\t\t     field numbers and character offsets are numbered\n"
    "                     starting with zero (contrast with the -k option)\n"
    "  -b               ignore leading blanks in sort fields or keys\n"
    "  -c               check if given files already sorted, do not sort\n"
    "  -d               consider only [a-zA-Z0-9 ] characters in keys\n"
    "  -f               fold lower case to upper case characters in keys\n"
    "  -g               compare according to general numerical value, imply -b\n"
    "  -i               consider only [\\040-\\0176] characters in keys\n"
    "  -k POS1[,POS2]   start a key at POS1, end it *at* POS2\n"
    "\t\t     field numbers and character offsets are numbered\n"
    "                     starting with one (contrast with zero-based +POS form)\n"
    "  -m               merge already sorted files, do not sort\n"
    "  -M               compare (unknown) < `JAN' < ... < `DEC', imply -b\n"
    "  -n               compare according to string numerical value, imply -b\n"
    "  -o FILE          write result on FILE instead of standard output\n"
    "  -r               reverse the result of comparisons\n"
    "  -s               stabilize sort by disabling last resort comparison\n"
    "  -t SEP           use SEParator instead of non- to whitespace transition\n"
    "  -T DIRECTORY     use DIRECTORY for temporary files, not $TMPDIR or /tmp\n"
    "  -u               with -c, check for strict ordering;\n"
    "                   with -m, only output the first of an equal sequence\n"
    "  -z               end lines with 0 byte, not newline, for find -print0\n"
    "      --help       display this help and exit\n"
    "      --version    output version information and exit\n"
    "\n"
    "POS is F[.C][OPTS], where F is the field number and C the character position\n"
    "in the field, both counted from one with -k, from zero with the obsolescent\n"
    "form.  OPTS is made up of one or more of Mbdfinr; this effectively disables\n"
    "global -Mbdfinr settings for that key.  If no key is given, use the entire\n"
    "line as the key.  With no FILE, or when FILE is -, read standard input.\n"
)

VERSION = (
    "sort (korvex-tools) 1.0\n"
    "Written by the KORVEX project developers.\n"
    "Copyright (C) 2026, The KORVEX project developers.\n"
    "This is free software; see the source for copying conditions.  There is NO\n"
    "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n"
)

TRY = "Try `sort --help' for more information.\n"
OLD_STYLE = ("sort: when using the old-style +POS and -POS key specifiers,\n"
             "the +POS specifier must come first\n" + TRY)


def bad(arg, why=None):
    return (f"sort: {why}\n" if why else "") + f"sort: invalid field specification `{arg}'\n"


K1 = "the starting field number argument to the `-k' option must be positive"
K2 = "starting field spec has `.' but lacks following character offset"
K3 = "starting field character offset argument to the `-k' option\nmust be positive"
K4 = "field specification has `,' but lacks following field spec"
K5 = "ending field number argument to the `-k' option must be positive"
K6 = "ending field spec has `.' but lacks following character offset"

THREE = "c 3 x\nb 1 y\na 2 z\n"

CASES = [
    # --help and --version: only as the one argument, any unambiguous prefix.
    {"name": "help", "args": "sort --help", "stdout": HELP},
    {"name": "help-prefix", "args": "sort --h", "stdout": HELP},
    {"name": "version", "args": "sort --version", "stdout": VERSION},
    {"name": "version-prefix", "args": "sort --vers", "stdout": VERSION},
    {"name": "help-with-other-argument", "args": "sort --help f", "files": {"f": ""},
     "stderr": "sort: unrecognized option `--'\n" + TRY, "status": 2},
    {"name": "help-with-argument-value", "args": "sort --help=x",
     "stderr": "sort: unrecognized option `--'\n" + TRY, "status": 2},
    # "--" ends the options: every later argument is a file.
    {"name": "double-dash-alone", "args": "sort --", "stdin": "b\na\n", "stdout": "a\nb\n"},
    {"name": "double-dash-then-file", "args": "sort -- f", "files": {"f": "b\na\n"}, "stdout": "a\nb\n"},
    {"name": "double-dash-options-before", "args": "sort -r -- f", "files": {"f": "a\nb\n"}, "stdout": "b\na\n"},
    {"name": "double-dash-dash-names-after", "args": "sort -- -r -k2 +1 --", "files": {
        "-r": "d\n", "-k2": "c\n", "+1": "b\n", "--": "a\n"}, "stdout": "a\nb\nc\nd\n"},
    {"name": "double-dash-pending-pos1", "args": "sort +1 -- -2", "files": {"-2": "x b\ny a\n"},
     "stdout": "y a\nx b\n"},
    {"name": "double-dash-prefix-still-unknown", "args": "sort --x f", "files": {"f": ""},
     "stderr": "sort: unrecognized option `--'\n" + TRY, "status": 2},

    # Option letters.
    {"name": "unknown-letter", "args": "sort -x", "stderr": "sort: unrecognized option `-x'\n" + TRY, "status": 2},
    {"name": "unknown-letter-after-flags", "args": "sort -nrQ",
     "stderr": "sort: unrecognized option `-Q'\n" + TRY, "status": 2},
    {"name": "unknown-letter-raw-byte", "args": ["sort", "-\xe9"],
     "stderr": b"sort: unrecognized option `-\xc3'\n" + TRY.encode(), "status": 2},
    {"name": "missing-o", "args": "sort -o", "stderr": "sort: option `-o' requires an argument\n", "status": 2},
    {"name": "missing-T", "args": "sort -T", "stderr": "sort: option `-T' requires an argument\n", "status": 2},
    {"name": "missing-k", "args": "sort -k", "stderr": "sort: option `-k' requires an argument\n", "status": 2},
    {"name": "missing-t", "args": "sort -t", "stderr": "sort: option `-t' requires an argument\n", "status": 2},
    {"name": "missing-k-after-flags", "args": "sort -rk",
     "stderr": "sort: option `-k' requires an argument\n", "status": 2},
    {"name": "y-ignores-rest", "args": "sort -y100", "stdin": "b\na\n", "stdout": "a\nb\n"},
    {"name": "y-then-file", "args": "sort -y f", "files": {"f": "b\na\n"}, "stdout": "a\nb\n"},
    {"name": "y-ends-cluster", "args": "sort -yx", "stdin": "b\na\n", "stdout": "a\nb\n"},
    {"name": "dash-is-stdin", "args": "sort -", "stdin": "b\na\n", "stdout": "a\nb\n"},
    {"name": "no-operand-is-stdin", "args": "sort", "stdin": "b\na", "stdout": "a\nb\n"},
    {"name": "options-after-files", "args": "sort f -r", "files": {"f": "a\nb\n"}, "stdout": "b\na\n"},
    {"name": "clustered-letters", "args": "sort -nru", "stdin": "2\n10\n2\n", "stdout": "10\n2\n"},
    {"name": "t-attached-then-letters", "args": "sort -t:nr -k2,2", "stdin": "a:1\nb:10\nc:9\n",
     "stdout": "b:10\nc:9\na:1\n"},
    {"name": "t-attached-ab", "args": "sort -tab -k2", "stdin": "xa  z\nxa y\n", "stdout": "xa y\nxa  z\n"},
    {"name": "t-separate-argument", "args": "sort -t : -k2,2", "stdin": "a:c\nb:a\n", "stdout": "b:a\na:c\n"},
    {"name": "t-separate-multibyte", "args": "sort -t ab -k2", "stdin": "b\na\n",
     "stderr": "sort: invalid field separator `ab'\n", "status": 2},
    {"name": "t-separate-multibyte-in-cluster", "args": "sort -rt :: f", "files": {"f": ""},
     "stderr": "sort: invalid field separator `::'\n", "status": 2},
    {"name": "t-empty-argument", "args": ["sort", "-t", "", "-k2,2"], "stdin": "a:c b\nb:a a\n",
     "stdout": "b:a a\na:c b\n"},
    {"name": "t-last-wins", "args": "sort -t, -t: -k2,2", "stdin": "a,z:b\nb,a:a\n", "stdout": "b,a:a\na,z:b\n"},
    {"name": "k-separate-argument", "args": "sort -k 2", "stdin": "a b\nb a\n", "stdout": "b a\na b\n"},
    {"name": "o-attached", "args": "sort -oout f", "files": {"f": "b\na\n"}, "after": {"out": "a\nb\n"}},
    {"name": "o-last-wins", "args": "sort -o one -o two f", "files": {"f": "b\na\n"},
     "after": {"one": None, "two": "a\nb\n"}},

    # Key specifications.
    {"name": "k-zero", "args": "sort -k0", "stderr": bad("-k0", K1), "status": 2},
    {"name": "k-dot-no-digit", "args": "sort -k1.", "stderr": bad("-k1.", K2), "status": 2},
    {"name": "k-char-zero", "args": "sort -k1.0", "stderr": bad("-k1.0", K3), "status": 2},
    {"name": "k-comma-nothing", "args": "sort -k1,", "stderr": bad("-k1,", K4), "status": 2},
    {"name": "k-end-zero", "args": "sort -k1,0", "stderr": bad("-k1,0", K5), "status": 2},
    {"name": "k-end-not-digit", "args": "sort -k1,x", "stderr": bad("-k1,x", K5), "status": 2},
    {"name": "k-end-dot-no-digit", "args": "sort -k1,2.", "stderr": bad("-k1,2.", K6), "status": 2},
    {"name": "k-not-digit", "args": "sort -kx", "stderr": bad("-kx"), "status": 2},
    {"name": "k-trailing-junk", "args": "sort -k1,2nx", "stderr": bad("-k1,2nx"), "status": 2},
    {"name": "k-junk-after-start", "args": "sort -k1x", "stderr": bad("-k1x"), "status": 2},
    {"name": "k-separate-bad", "args": "sort -k 0", "stderr": bad("0", K1), "status": 2},
    {"name": "k-in-cluster-bad", "args": "sort -rk0", "stderr": bad("-rk0", K1), "status": 2},
    {"name": "pos1-bad", "args": "sort +x", "stderr": bad("+x"), "status": 2},
    {"name": "pos1-dot-no-digit", "args": "sort +.", "stderr": bad("+."), "status": 2},
    {"name": "pos1-junk", "args": "sort +1x", "stderr": bad("+1x"), "status": 2},
    {"name": "pos2-junk", "args": "sort +1 -2x", "stderr": bad("-2x"), "status": 2},
    {"name": "pos2-first", "args": "sort -2", "stderr": OLD_STYLE, "status": 2},
    {"name": "pos2-after-k", "args": "sort +1 -k3 -2", "stderr": OLD_STYLE, "status": 2},
    {"name": "pos2-dot", "args": "sort -.5", "stderr": OLD_STYLE, "status": 2},
    {"name": "dash-dot-letter-is-option", "args": "sort -.x",
     "stderr": "sort: unrecognized option `-.'\n" + TRY, "status": 2},

    # Keys select and order.
    {"name": "pos-first-field", "args": "sort +0 -1", "stdin": "b a\na b\n", "stdout": "a b\nb a\n"},
    {"name": "pos1-alone-whole-line", "args": "sort +0", "stdin": "b\na\n", "stdout": "a\nb\n"},
    {"name": "k1-1-first-field", "args": "sort -k1,1", "stdin": "b a\na b\n", "stdout": "a b\nb a\n"},
    {"name": "k2-3.0-ends-after-field-2", "args": "sort -s -k2,3.0", "stdin": "x b z\nx b a\nx a q\n",
     "stdout": "x a q\nx b z\nx b a\n"},
    {"name": "k-letters-before-comma", "args": "sort -k2n,2", "stdin": "a 10\nb 9\n", "stdout": "b 9\na 10\n"},
    {"name": "k-letters-after-comma", "args": "sort -k2,2n", "stdin": "a 10\nb 9\n", "stdout": "b 9\na 10\n"},
    {"name": "k-inherits-global", "args": "sort -k2 -n", "stdin": "a 10\nb 9\n", "stdout": "b 9\na 10\n"},
    {"name": "k-own-letter-no-inherit", "args": "sort -k2b -n", "stdin": "a 10\nb 9\n",
     "stdout": "a 10\nb 9\n"},
    {"name": "r-without-keys", "args": "sort -r", "stdin": "a\nc\nb\n", "stdout": "c\nb\na\n"},
    {"name": "b-without-keys", "args": "sort -b", "stdin": "  b\n a\nc\n", "stdout": " a\n  b\nc\n"},
    {"name": "pos1-then-k", "args": "sort -s +1 -k1,1", "stdin": "b x\na x\nc w\n",
     "stdout": "c w\na x\nb x\n"},
    {"name": "keys-in-order", "args": "sort -k1,1 -k3,3 -k2,2n", "stdin": THREE + "a 1 z\n",
     "stdout": "a 1 z\na 2 z\nb 1 y\nc 3 x\n"},
    {"name": "huge-field-number", "args": "sort -k99999999999999999999", "stdin": "b\na\n",
     "stdout": "a\nb\n"},

    # Files that cannot be read.
    {"name": "missing-file", "args": "sort nope", "stderr": "sort: nope: No such file or directory\n",
     "status": 2},
    # A read error names its file, whichever reads it.
    {"name": "directory", "args": "sort d", "files": {"d/x": ""}, "stderr": "sort: d: read error: Is a directory\n",
     "status": 2},
    {"name": "directory-after-file", "args": "sort f d", "files": {"f": "a\n", "d/x": ""},
     "stderr": "sort: d: read error: Is a directory\n", "status": 2},
    {"name": "directory-merged", "args": "sort -m f d", "files": {"f": "a\n", "d/x": ""},
     "stderr": "sort: d: read error: Is a directory\n", "status": 2},
    {"name": "directory-checked", "args": "sort -c f d", "files": {"f": "a\n", "d/x": ""},
     "stderr": "sort: d: read error: Is a directory\n", "status": 2},
    {"name": "missing-among-files", "args": "sort f nope", "files": {"f": "a\n"},
     "stderr": "sort: nope: No such file or directory\n", "status": 2},
]
