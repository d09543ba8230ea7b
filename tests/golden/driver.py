# kdefs-parser's command line: options, help and version texts, usage errors,
# language selection, the exclusion list and the tag record layout.

from support.tags import record as rec

USAGE = "Usage: kdefs-parser [-bdenrstvw] file ...\n"

HELP = USAGE + """Options:
-b, --begin-block
       Force level 1 block to begin when reach a left brace at the first column.
       (C only)
-d, --define
       Pick up not only function but also macro without argument
       as a definition.
-e, --end-block
       Force level 1 block to end when reach a right brace at the first column.
       (C only)
-n, --no-tags
       Suppress output of tags. It is useful to use with -w option.
-r, --reference
       Locate function references instead of function definitions.
       KDEFS is needed at the current directory.
       (C, C++ and Java source only)
       By default, locate function definitions.
-s, --symbol
       Collect symbols other than functions.
       By default, locate function definitions.
-t, --typedef
       Pick up not only function but also typedef name and enum member
       as a definition.
-v, --verbose
       Verbose mode.
-w, --warning
       Print warning message.
-x, --extended
       also report the definitions that the classic rules leave out
--langmap=map
       Language mapping. Each comma-separated  map  consists of
       the language name, a colon, and a list of file extensions.
       Default mapping is 'c:.c.h,yacc:.y,asm:.s.S,java:.java,cpp:.c++.cc.cpp.cxx.hxx.hpp.C.H,php:.php.php3.phtml'.
"""

# --full-help: --help whole, then the options and environment it leaves out.
FULL_HELP = HELP + """--langmap map
       The same as --langmap=map.
--output-symbols=file
       With -r: also collect the symbols of -s, from the same reading
       of each file, into file (references stay on standard output).
--unopened=file
       Go on past a file that cannot be opened, instead of ending the
       run, and write its path, followed by a NUL byte, into file.
--per-file-counts=file
       After each file, write into file a line of the records it gave
       (with --output-symbols: those on standard output, a blank, and
       those in the symbols file).
--kinds
       With -x, for definitions: print each one's kind (function,
       macro, type, struct, member, ...) after its path.
--index-names=file
       With -r or -s: a name is defined when it is in file, a table of
       names that korvex makes, instead of when KDEFS holds it.
--debug
       Trace the parse on standard error.
--check
       Print 'Part of KORVEX' and exit.
--version
       Print the version and exit (with -v, the long banner).
--help
       Print the usage and the options above and exit.
--full-help
       Print this text and exit.
Environment:
KDEFSDBPATH
       The directory that holds KDEFS for -r and -s
       (default: the current directory).
KDEFSLANGMAP
       Language mapping, when --langmap is not given.
KDEFSWARNING
       When set, even to the empty string, the same as -w.
KDEFSCACHE
       The B-tree page cache for KDEFS in bytes; values below 500000
       are raised to it (default: the size of KDEFS, from 500000 up
       to 8 MiB).
TMPDIR
       Where KDEFS is copied for the run when the system has no memory
       files (default: /tmp).
"""

LONG_VERSION = """kdefs-parser - KORVEX 4.8.3
Copyright (c) the KORVEX authors. All rights reserved.
This program is part of the KORVEX suite. You may redistribute it and/or
modify it under the terms of the license that comes with the suite.
It is distributed in the hope that it will be useful, but WITHOUT ANY
WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS
FOR A PARTICULAR PURPOSE.
"""


# main defines a function that calls foo with the argument bar.
MAIN_C = "int main(void)\n{\n\treturn foo(bar);\n}\n"
MAIN_DEF = rec("main", 1, "a.c", "int main(void)")
FOO_REF = rec("foo", 3, "a.c", "\treturn foo(bar);")
BAR_SYM = rec("bar", 3, "a.c", "\treturn foo(bar);")
FOO_SYM = rec("foo", 3, "a.c", "\treturn foo(bar);")

EXCLUDED_C = "foo(a)\n{\n}\n"

# A "}" in column 0 inside a block: with -e it ends f's body, so h is seen.
END_BLOCK_C = "void f(void)\n{\n\t{\n}\nint h(void) {}\n"
END_BLOCK_DEFS = rec("f", 1, "a.c", "void f(void)") + rec("h", 5, "a.c", "int h(void) {}")

# Names whose suffix the default map knows, and names it does not know.
MAPPED = ["x.C", "x.H", "x.y", "x.s", "x.S", "x.java", "x.JAVA", "x.c++", "x.cc", "x.CPP", "x.Cc",
          "x.cxx", "x.hxx", "x.hpp", "x.php", "x.php3", "x.phtml", "x.cp", "x.hx", "x.jav", "x.ph", "x."]
UNMAPPED = ["x.txt", "noext", "./foo", "dir.d/prog"]

CASES = [
    # Help, version and check, and which of them wins.
    dict(name="help", args="kdefs-parser --help", stdout=HELP),
    dict(name="version", args="kdefs-parser --version", stdout="4.8.3\n"),
    dict(name="version verbose", args="kdefs-parser -v --version", stdout=LONG_VERSION),
    dict(name="version beats help", args="kdefs-parser --help --version", stdout="4.8.3\n"),
    dict(name="help beats check", args="kdefs-parser --check --help", stdout=HELP),
    dict(name="check", args="kdefs-parser --check", stdout="Part of KORVEX\n"),
    dict(name="check ignores files", args="kdefs-parser --check a.c", stdout="Part of KORVEX\n"),
    dict(name="help before bad langmap", args="kdefs-parser --help --langmap=c", stdout=HELP),
    *[dict(name=f"full help: {args}", args="kdefs-parser " + args, stdout=FULL_HELP)
      for args in ["--full-help", "--full", "--f", "--help --full-help", "--full-help --help", "--check --full-help",
                   "--full-help --langmap=c", "--full-help a.c"]],
    dict(name="version beats full help", args="kdefs-parser --full-help --version", stdout="4.8.3\n"),
    dict(name="full help takes no argument", args="kdefs-parser --full-help=1",
         stderr="kdefs-parser: option '--full-help' doesn't allow an argument\n" + USAGE, status=2),

    # Abbreviated long options: --e is still --end-block although --extended
    # begins with an e too; --ex is --extended.
    *[dict(name=f"{opt} is --end-block", args=["kdefs-parser", opt, "a.c"], files={"a.c": END_BLOCK_C},
           stdout=END_BLOCK_DEFS) for opt in ["-e", "--e", "--en", "--end-block"]],
    dict(name="without --end-block", args="kdefs-parser a.c", files={"a.c": END_BLOCK_C},
         stdout=rec("f", 1, "a.c", "void f(void)")),
    dict(name="--ex is --extended", args="kdefs-parser --ex a.c", files={"a.c": "struct s { int a; };\n"},
         stdout=rec("s", 1, "a.c", "struct s { int a; };") + rec("a", 1, "a.c", "struct s { int a; };")),
    dict(name="--e= takes no argument", args="kdefs-parser --e=1 a.c",
         stderr="kdefs-parser: option '--e' doesn't allow an argument\n" + USAGE, status=2),
    dict(name="ambiguous abbreviation", args="kdefs-parser --ver a.c",
         stderr="kdefs-parser: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n" + USAGE,
         status=2),

    # Usage errors.
    dict(name="no file", args="kdefs-parser", stderr=USAGE, status=2),
    dict(name="no file after options", args="kdefs-parser -r -s", stderr=USAGE, status=2),
    dict(name="bad short option", args="kdefs-parser -q a.c",
         stderr="kdefs-parser: invalid option -- 'q'\n" + USAGE, status=2),
    dict(name="bad long option", args="kdefs-parser --frobnicate a.c",
         stderr="kdefs-parser: unrecognized option '--frobnicate'\n" + USAGE, status=2),
    dict(name="langmap without argument", args="kdefs-parser --langmap",
         stderr="kdefs-parser: option '--langmap' requires an argument\n" + USAGE, status=2),
    dict(name="flag option with argument", args="kdefs-parser --check=1",
         stderr="kdefs-parser: option '--check' doesn't allow an argument\n" + USAGE, status=2),

    # The language map: syntax errors come before the missing-file usage.
    *[dict(name=f"langmap syntax error {m!r}", args=["kdefs-parser", "--langmap", m],
           stderr=f"kdefs-parser: syntax error in langmap '{m}'.\n", status=2)
      for m in ["c", "c:.c,", "c:.c:.h", "", ",c:.c", "c:.c,,cpp:.cc"]],
    dict(name="langmap error from environment", args="kdefs-parser a.c", env={"KDEFSLANGMAP": "c,"},
         stderr="kdefs-parser: syntax error in langmap 'c,'.\n", status=2),
    dict(name="langmap option beats environment", args="kdefs-parser --langmap=c:.c a.c",
         env={"KDEFSLANGMAP": "c,"}, files={"a.c": MAIN_C}, stdout=MAIN_DEF),
    dict(name="later langmap option wins", args="kdefs-parser --langmap=c --langmap c:.c a.c",
         files={"a.c": MAIN_C}, stdout=MAIN_DEF),
    dict(name="langmap from environment", args="kdefs-parser -v a.x", env={"KDEFSLANGMAP": "c:.x"},
         files={"a.x": MAIN_C}, stdout=rec("main", 1, "a.x", "int main(void)"),
         stderr="suffix '.x' assumed language 'c'.\n"),
    dict(name="empty suffix list maps nothing", args="kdefs-parser -v --langmap=c: a.c",
         files={"a.c": MAIN_C}),
    dict(name="unknown language is parsed as c", args="kdefs-parser -v --langmap=foo:.p x.p",
         files={"x.p": MAIN_C}, stdout=rec("main", 1, "x.p", "int main(void)"),
         stderr="suffix '.p' assumed language 'foo'.\n"),
    dict(name="empty language name is parsed as c", args="kdefs-parser -v --langmap=:.x x.x",
         files={"x.x": MAIN_C}, stdout=rec("main", 1, "x.x", "int main(void)"),
         stderr="suffix '.x' assumed language ''.\n"),
    dict(name="first entry wins", args="kdefs-parser -v --langmap=c:.c,cpp:.c x.c",
         files={"x.c": MAIN_C}, stdout=rec("main", 1, "x.c", "int main(void)"),
         stderr="suffix '.c' assumed language 'c'.\n"),
    dict(name="suffix list without leading dot", args="kdefs-parser -v --langmap=c:c.h x.c y.h",
         files={"y.h": MAIN_C}, stdout=rec("main", 1, "y.h", "int main(void)"),
         stderr="suffix '.h' assumed language 'c'.\n"),
    # Every suffix of the default map selects its language (the files are empty).
    dict(name="default map suffixes", args="kdefs-parser -v -n " + " ".join(MAPPED + UNMAPPED),
         files={n: "" for n in MAPPED},
         stderr="".join(f"suffix '{s}' assumed language '{l}'.\n" for s, l in [
             (".C", "c"), (".H", "c"), (".y", "yacc"), (".s", "asm"), (".S", "asm"),
             (".java", "java"), (".JAVA", "java"), (".c++", "cpp"), (".cc", "cpp"), (".CPP", "cpp"),
             (".Cc", "cpp"), (".cxx", "cpp"), (".hxx", "cpp"), (".hpp", "cpp"), (".php", "php"),
             (".php3", "php"), (".phtml", "php"), (".cp", "cpp"), (".hx", "cpp"), (".jav", "java"),
             (".ph", "php"), (".", "c")])),
    dict(name="suffix is taken after the last dot", args="kdefs-parser x.tab.c",
         files={"x.tab.c": MAIN_C}, stdout=rec("main", 1, "x.tab.c", "int main(void)")),
    dict(name="file that cannot be opened", args="kdefs-parser a.c missing.c a.c", files={"a.c": MAIN_C},
         stdout=MAIN_DEF, stderr="kdefs-parser: 'missing.c' cannot open.\n", status=1),

    # The output target: the last of -r and -s wins.
    dict(name="definitions", args="kdefs-parser a.c", files={"a.c": MAIN_C}, stdout=MAIN_DEF),
    dict(name="references", args="kdefs-parser -r a.c", files={"a.c": MAIN_C}, kdefs=["main", "foo"],
         stdout=FOO_REF),
    dict(name="-rr is -r", args="kdefs-parser -rr a.c", files={"a.c": MAIN_C}, kdefs=["main", "foo"],
         stdout=FOO_REF),
    dict(name="symbols", args="kdefs-parser -s a.c", files={"a.c": MAIN_C}, kdefs=["main", "foo"],
         stdout=BAR_SYM),
    dict(name="-r -s gives symbols", args="kdefs-parser -r -s a.c", files={"a.c": MAIN_C},
         kdefs=["main", "foo"], stdout=BAR_SYM),
    dict(name="-s -r gives references", args="kdefs-parser -s -r a.c", files={"a.c": MAIN_C},
         kdefs=["main", "foo"], stdout=FOO_REF),
    dict(name="long options", args="kdefs-parser --symbol --reference a.c", files={"a.c": MAIN_C},
         kdefs=["main", "foo"], stdout=FOO_REF),
    dict(name="options after files", args="kdefs-parser a.c -s", files={"a.c": MAIN_C},
         kdefs=["main"], stdout=FOO_SYM + BAR_SYM),
    dict(name="-n prints no records", args="kdefs-parser -n a.c", files={"a.c": MAIN_C}),

    # --output-symbols: -r's records on standard output, -s's in the file,
    # from one reading of each file; assembly has no symbols.
    dict(name="references and symbols at once", args="kdefs-parser -r --output-symbols=syms a.c",
         files={"a.c": MAIN_C}, kdefs=["main", "foo"], stdout=FOO_REF, after={"syms": BAR_SYM}),
    dict(name="--output-symbols FILE before -r, two files",
         args="kdefs-parser --output-symbols syms -r a.c b.s", files={"a.c": MAIN_C, "b.s": "\tcall _foo\n"},
         kdefs=["main", "foo"], stdout=FOO_REF + rec("foo", 1, "b.s", "\tcall _foo"), after={"syms": BAR_SYM}),
    dict(name="--output-symbols replaces the file; -n writes nothing",
         args="kdefs-parser -n -r --output-symbols=syms a.c", files={"a.c": MAIN_C, "syms": "old\n"},
         kdefs=["main", "foo"], after={"syms": ""}),
    dict(name="--output-symbols without -r", args="kdefs-parser --output-symbols=syms a.c", files={"a.c": MAIN_C},
         stderr="kdefs-parser: --output-symbols needs -r.\n", status=2, after={"syms": None}),
    dict(name="--output-symbols with -r -s", args="kdefs-parser -r -s --output-symbols=syms a.c",
         files={"a.c": MAIN_C}, kdefs=["main"], stderr="kdefs-parser: --output-symbols needs -r.\n", status=2,
         after={"syms": None}),
    dict(name="--output-symbols cannot be made", args="kdefs-parser -r --output-symbols=no/syms a.c",
         files={"a.c": MAIN_C}, kdefs=["main"], stderr="kdefs-parser: cannot create 'no/syms'.\n", status=1),
    dict(name="--output-symbols on a full device", args="kdefs-parser -r --output-symbols=/dev/full a.c",
         files={"a.c": MAIN_C}, kdefs=["main", "foo"], stdout=FOO_REF,
         stderr="kdefs-parser: cannot write to '/dev/full'.\n", status=1),

    # --unopened: a file that cannot be opened (missing, a directory, a
    # FIFO) is no fatal error; its path as given, NUL-ended, goes to the
    # file, and the run goes on. Every language's handler.
    dict(name="--unopened: one of each language",
         args="kdefs-parser --unopened=skipped a.c gone.c gone.y gone.s gone.java gone.cpp gone.php dir.c pipe.h"
              " ./sub/gone.c b.c",
         files={"a.c": MAIN_C, "b.c": "int b(void) {}\n", "dir.c/x": ""}, fifos=["pipe.h"],
         stdout=MAIN_DEF + rec("b", 1, "b.c", "int b(void) {}"),
         after={"skipped": "gone.c\0gone.y\0gone.s\0gone.java\0gone.cpp\0gone.php\0dir.c\0pipe.h\0./sub/gone.c\0"}),
    dict(name="--unopened with -r --output-symbols",
         args="kdefs-parser -r --output-symbols=syms --unopened skipped a.c gone.c b.s",
         files={"a.c": MAIN_C, "b.s": "\tcall _foo\n"}, kdefs=["main", "foo"],
         stdout=FOO_REF + rec("foo", 1, "b.s", "\tcall _foo"), after={"syms": BAR_SYM, "skipped": "gone.c\0"}),
    dict(name="--unopened replaces the file", args="kdefs-parser --unopened=skipped a.c",
         files={"a.c": MAIN_C, "skipped": "old\n"}, stdout=MAIN_DEF, after={"skipped": ""}),
    dict(name="--unopened is written before a fatal error", args="kdefs-parser -r --unopened=skipped gone.c a.c",
         files={"a.c": MAIN_C}, stderr="kdefs-parser: 'KDEFS' not found.\n", status=1,
         after={"skipped": "gone.c\0"}),
    dict(name="--unopened cannot be made", args="kdefs-parser --unopened=no/skipped a.c",
         files={"a.c": MAIN_C}, stderr="kdefs-parser: cannot create 'no/skipped'.\n", status=1),
    dict(name="--unopened on a full device", args="kdefs-parser --unopened=/dev/full a.c gone.c",
         files={"a.c": MAIN_C}, stdout=MAIN_DEF, stderr="kdefs-parser: cannot write to '/dev/full'.\n", status=1),
    # --per-file-counts: a line a file given, in order, of the records it
    # gave (a file of no language, or that cannot be opened, gave none).
    dict(name="--per-file-counts", args="kdefs-parser --per-file-counts=counts --unopened=skipped a.c notes.txt"
              " gone.c b.c", files={"a.c": MAIN_C, "b.c": "int b(void) {}\nint c(void) {}\n", "notes.txt": ""},
         stdout=MAIN_DEF + rec("b", 1, "b.c", "int b(void) {}") + rec("c", 2, "b.c", "int c(void) {}"),
         after={"counts": "1\n0\n0\n2\n", "skipped": "gone.c\0"}),
    dict(name="--per-file-counts with -r --output-symbols",
         args="kdefs-parser -r --output-symbols=syms --per-file-counts counts a.c b.s",
         files={"a.c": MAIN_C, "b.s": "\tcall _foo\n"}, kdefs=["main", "foo"],
         stdout=FOO_REF + rec("foo", 1, "b.s", "\tcall _foo"), after={"syms": BAR_SYM, "counts": "1 1\n1 0\n"}),
    dict(name="--per-file-counts cannot be made", args="kdefs-parser --per-file-counts=no/counts a.c",
         files={"a.c": MAIN_C}, stderr="kdefs-parser: cannot create 'no/counts'.\n", status=1),
    dict(name="--per-file-counts on a full device", args="kdefs-parser --per-file-counts=/dev/full a.c",
         files={"a.c": MAIN_C}, stdout=MAIN_DEF, stderr="kdefs-parser: cannot write to '/dev/full'.\n", status=1),
    # --kinds: with -x in definition mode only.
    *[dict(name=f"--kinds {what}", args=f"kdefs-parser {opts} --kinds a.c", files={"a.c": MAIN_C},
           kdefs=["main"], stderr="kdefs-parser: --kinds needs -x, without -r or -s.\n", status=2)
      for what, opts in (("without -x", ""), ("with -r", "-x -r"), ("with -s", "-x -s"))],
    # --index-names: with -r or -s, a file that holds a names table (what a
    # table answers is tested with the tables korvex writes). KDEFS is not
    # opened then, so none is needed to find the fault.
    dict(name="--index-names without -r or -s", args="kdefs-parser --index-names=t a.c",
         files={"a.c": MAIN_C, "t": ""}, stderr="kdefs-parser: --index-names needs -r or -s.\n", status=2),
    *[dict(name=f"--index-names {what}", args=f"kdefs-parser -r --index-names={table} a.c", files=files,
           stderr=f"kdefs-parser: cannot read the names table '{table}'.\n", status=1)
      for what, table, files in (
          ("missing", "t", {"a.c": MAIN_C}),
          ("a directory", "d", {"a.c": MAIN_C, "d/x": ""}),
          ("empty", "t", {"a.c": MAIN_C, "t": ""}),
          ("no table", "t", {"a.c": MAIN_C, "t": "KVXNAMES" + "\0" * 40}))],
    # No other option begins with "u", "p", "k" or "i": --s is still --symbol.
    dict(name="--s is --symbol", args="kdefs-parser --s a.c", files={"a.c": MAIN_C}, kdefs=["main", "foo"],
         stdout=BAR_SYM),

    # Warnings: -w, or KDEFSWARNING set to anything, the empty string included.
    *[dict(name=f"warnings {label}", args=["kdefs-parser", *opts, "a.c"], env=env,
           files={"a.c": "}\n"}, stderr=err)
      for label, opts, env, err in [
          ("off", [], {}, ""),
          ("-w", ["-w"], {}, "Warning: missing left '{' [+1 a.c].\n"),
          ("KDEFSWARNING empty", [], {"KDEFSWARNING": ""}, "Warning: missing left '{' [+1 a.c].\n"),
          ("KDEFSWARNING set", [], {"KDEFSWARNING": "0"}, "Warning: missing left '{' [+1 a.c].\n"),
      ]],

    # The exclusion list.
    dict(name="no exclusion list", args="kdefs-parser a.c", files={"a.c": EXCLUDED_C},
         stdout=rec("foo", 1, "a.c", "foo(a)")),
    dict(name="excluded name", args="kdefs-parser a.c",
         files={"a.c": EXCLUDED_C, ".notfunction": "bar\nfoo\nabc\n"}),
    dict(name="exclusion list with crlf", args="kdefs-parser a.c",
         files={"a.c": EXCLUDED_C, ".notfunction": "foo\r\n"}),
    dict(name="underscore exclusion file", args="kdefs-parser a.c",
         files={"a.c": EXCLUDED_C, "_notfunction": "foo\n"}),
    dict(name="dot file is preferred", args="kdefs-parser a.c",
         files={"a.c": EXCLUDED_C, ".notfunction": "bar\n", "_notfunction": "foo\n"},
         stdout=rec("foo", 1, "a.c", "foo(a)")),
    dict(name="leading blank does not exclude", args="kdefs-parser a.c",
         files={"a.c": EXCLUDED_C, ".notfunction": " foo\nfoo \n"},
         stdout=rec("foo", 1, "a.c", "foo(a)")),
    dict(name="empty exclusion list", args="kdefs-parser a.c",
         files={"a.c": EXCLUDED_C, ".notfunction": ""}, stdout=rec("foo", 1, "a.c", "foo(a)")),
    dict(name="excluded name is a reference if defined", args="kdefs-parser -r a.c",
         files={"a.c": EXCLUDED_C, ".notfunction": "foo\n"}, kdefs=["foo"],
         stdout=rec("foo", 1, "a.c", "foo(a)")),
    dict(name="excluded name is no symbol", args="kdefs-parser -s a.c",
         files={"a.c": EXCLUDED_C, ".notfunction": "foo\n"}, kdefs=["x"],
         stdout=rec("a", 1, "a.c", "foo(a)")),

    # The record layout: fields padded, never cut.
    dict(name="long name and long path", args="kdefs-parser dir/a_rather_long_path.c",
         files={"dir/a_rather_long_path.c": "twenty_character_nm()\n{\n}\n"},
         stdout="twenty_character_nm    1 dir/a_rather_long_path.c twenty_character_nm()\n"),
    dict(name="name of exactly 16", args="kdefs-parser a.c",
         files={"a.c": "sixteen_chars_nm(){}\n"},
         stdout="sixteen_chars_nm    1 a.c              sixteen_chars_nm(){}\n"),
    dict(name="five digit line number", args="kdefs-parser a.c",
         files={"a.c": "\n" * 12344 + "f()\n{\n}\n"},
         stdout="f                12345 a.c              f()\n"),
    dict(name="carriage return before newline is not in the image", args="kdefs-parser a.c",
         files={"a.c": "f(x)\r\n{\r\n}\r\n"}, stdout=rec("f", 1, "a.c", "f(x)")),
]
