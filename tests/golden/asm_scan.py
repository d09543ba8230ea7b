# Assembly: what the scanner does to lines (comments that join them,
# continued lines, literals, directive lines), the end of the file, the
# warning, and the routing of .s and .S files.

from support.tags import record, warn


def rec(name, line, image, path="a.S"):
    return record(name, line, path, image)


JOINED = (
    "ENTRY(one /* a comment\n"        # 1
    "   over two lines */ ) rest\n"   # 2
    "ENTRY( /* x\n"                   # 3
    " */ two)\n"                      # 4
    "/* a\n"                          # 5
    "*/ENTRY(not_at_line_start)\n"    # 6
    "ENTRY(three) /* x\n"             # 7
    "*/ ENTRY(four)\n"                # 8  joined to line 7: four is not reported
    "ENTRY(five) // comment \\\n"     # 9
    "ENTRY(skipped)\n"                # 10 still in the comment
    "ENTRY \\\n"                      # 11
    "(six)\n"                         # 12
    "\\\n"                            # 13
    "ENTRY(seven)\n"                  # 14 after a backslash-newline: column 0 all the same
    "ENTRY(eight) \"open string\n"    # 15
    "ENTRY(nine) 'c' \"s\" 1.5e-3\n"  # 16
    "ENTRY(ten) \"a\\\n"              # 17
    "ENTRY(in_string)\"\n"            # 18 continued string
    "#define M1(a) /* a\n"            # 19
    "  */ a\n"                        # 20
    "#define /* c */ M2(a)\n"         # 21
    "#define M3 /* c */ (a)\n"        # 22 not function-like
    "#include <x.h>\n"                # 23
    "ENTRY(eleven)\n"                 # 24 after a directive line
    "#pragmo ENTRY(x)\n"              # 25 unknown directive: the line is skipped
    "#defined X(a)\n"                 # 26 likewise
    "# 1 \"x.S\"\n"                   # 27
    "ENTRY(twelve)\n"                 # 28
    "#define M4(a) \\\n"              # 29
    "\tcall a\n"                      # 30
    "\tcall _f // #define M5(a)\n"    # 31
)
JIMG = [None] + JOINED.split("\n")


def jrecs(*rows):
    return "".join(rec(n, l, JIMG[l]) for n, l in rows)


CASES = [
    dict(name="comments, continued lines, literals and directive lines", args="kdefs-parser -d a.S",
         files={"a.S": JOINED},
         stdout=jrecs(("one", 1), ("two", 4), ("three", 7), ("five", 9), ("six", 12), ("seven", 14),
                      ("eight", 15), ("nine", 16), ("ten", 17), ("M1", 19), ("M2", 21), ("M3", 22), ("eleven", 24),
                      ("twelve", 28), ("M4", 29))),
    dict(name="the same lines in reference mode", args="kdefs-parser -r a.S", files={"a.S": JOINED},
         kdefs=["ENTRY", "f", "a"],
         stdout=jrecs(("ENTRY", 1), ("ENTRY", 3), ("ENTRY", 7), ("ENTRY", 9), ("ENTRY", 11), ("ENTRY", 14),
                      ("ENTRY", 15), ("ENTRY", 16), ("ENTRY", 17), ("ENTRY", 24), ("ENTRY", 28), ("f", 31))),

    # the end of the file ends the last line as a newline would
    dict(name="last line without newline", args="kdefs-parser a.S", files={"a.S": "ENTRY(a)\nENTRY(last)"},
         stdout=rec("a", 1, "ENTRY(a)") + rec("last", 2, "ENTRY(last)")),
    dict(name="last line without newline, reference", args="kdefs-parser -r a.S",
         files={"a.S": "\tcall EXT(f)"}, kdefs=["EXT", "f"],
         stdout=rec("EXT", 1, "\tcall EXT(f)") + rec("f", 1, "\tcall EXT(f)")),
    dict(name="last line ends in an open block comment", args="kdefs-parser -w a.S",
         files={"a.S": "ENTRY(last) /* open\nmore\n"},
         stdout=rec("last", 1, "ENTRY(last) /* open"), stderr=warn("unexpected eof. [+3 a.S]")),
    dict(name="the comment swallows the shape's end", args="kdefs-parser -w a.S",
         files={"a.S": "ENTRY(a /* open\n)\n"}, stderr=warn("unexpected eof. [+3 a.S]")),
    dict(name="open block comment without -w", args="kdefs-parser a.S", files={"a.S": "ENTRY(a) /* open"},
         stdout=rec("a", 1, "ENTRY(a) /* open")),
    dict(name="-n -w: only the warning", args="kdefs-parser -n -w a.S", files={"a.S": "ENTRY(a)\n/* x\n"},
         stderr=warn("unexpected eof. [+3 a.S]")),
    dict(name="KDEFSWARNING turns the warning on", args="kdefs-parser -n a.S", files={"a.S": "/*"},
         env={"KDEFSWARNING": ""}, stderr=warn("unexpected eof. [+1 a.S]")),
    dict(name="last line ends in an open string or line comment", args="kdefs-parser b.S c.S",
         files={"b.S": "ENTRY(b) \"open", "c.S": "ENTRY(c) // x \\"},
         stdout=rec("b", 1, "ENTRY(b) \"open", "b.S") + rec("c", 1, "ENTRY(c) // x \\", "c.S")),
    dict(name="empty file", args="kdefs-parser -w a.S", files={"a.S": ""}),

    # bytes
    dict(name="CR LF line ends", args="kdefs-parser a.S", files={"a.S": "ENTRY(a)\r\n\r\nENTRY(b) x\r\n"},
         stdout=rec("a", 1, "ENTRY(a)") + rec("b", 3, "ENTRY(b) x")),
    dict(name="a lone CR is a stray character", args="kdefs-parser a.S", files={"a.S": "ENTRY(a\r)\nENTRY(b)\r\r\n"},
         stdout=rec("b", 2, "ENTRY(b)\r")),
    dict(name="NUL bytes are stray characters", args="kdefs-parser a.S",
         files={"a.S": b"ENTRY(a) \0 x\nENTRY(\0b)\n\0\nENTRY(c)\n"},
         stdout=rec("a", 1, "ENTRY(a) \0 x") + rec("c", 4, "ENTRY(c)")),
    dict(name="a name longer than the field", args="kdefs-parser a.S",
         files={"a.S": "\n" * 12344 + "ENTRY(a_rather_long_entry_name)\n"},
         stdout=rec("a_rather_long_entry_name", 12345, "ENTRY(a_rather_long_entry_name)")),

    # routing
    dict(name=".s and .S, each file from line 1", args="kdefs-parser -d b.s a.S x.c",
         files={"b.s": "\n#define B\n", "a.S": "ENTRY(a)\n", "x.c": "int f() {}\n"},
         stdout=rec("B", 2, "#define B", "b.s") + rec("a", 1, "ENTRY(a)") + rec("f", 1, "int f() {}", "x.c")),
    dict(name="-v names the language", args="kdefs-parser -v a.s", files={"a.s": "ENTRY(a)\n"},
         stdout=rec("a", 1, "ENTRY(a)", "a.s"), stderr="suffix '.s' assumed language 'asm'.\n"),
    dict(name="a language map that sends .asm to asm", args="kdefs-parser --langmap=asm:.asm a.asm a.S",
         files={"a.asm": "ENTRY(a)\n", "a.S": "ENTRY(b)\n"}, stdout=rec("a", 1, "ENTRY(a)", "a.asm")),
    dict(name="a language map that sends .S to c", args="kdefs-parser --langmap=c:.S a.S",
         files={"a.S": "int f() {}\n"}, stdout=rec("f", 1, "int f() {}")),
]
