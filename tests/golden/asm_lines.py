# Assembly: the six line shapes in definition and reference mode, -d, -n,
# -s, and the handler's errors.

from support.tags import NONE, record

SRC = (
    "ENTRY(memcpy)\n"                 # 1  entry
    "\tcall _memcpy\n"                # 2  call
    "\tcall memcpy\n"                 # 3  call without underscore: nothing
    "\tcall _1x\n"                    # 4  underscore and a digit: nothing
    "\tcall EXT(strlen)\n"            # 5  call through an external-name macro
    "#define FOO 1\n"                 # 6  define
    "#define BAR(x) x\n"              # 7  function-like define
    "#undef FOO\n"                    # 8  undef
    "  #  define  BAZ(x) x\n"         # 9  function-like define, blanks around "#"
    "ENTRY(more) b, c\n"              # 10 entry and more tokens
    "ENTRY(a b)\n"                    # 11 broken shape: nothing
    " ENTRY(indented)\n"              # 12 not in column 0: nothing
    "x: call _after_label\n"          # 13 a shape starts the line: nothing
    "\tcall __under\n"                # 14 one underscore dropped
    "\tjsr _strcpy\n"                 # 15 jsr is a call
    "\tcall C_LABEL(puts)\n"          # 16
    "ALTENTRY(alt)\n"                 # 17
    "C_SYMBOL_NAME(csym)\n"           # 18
    "\tcall EXT(y z)\n"               # 19 broken shape: nothing
    "#define EXT_NAME (x)\n"          # 20 a blank before "(": no arguments
    "#undef BAR(x)\n"                 # 21 undef takes a symbol only: nothing
    "\tcall _\u00e9t\u00e9\n"         # 22 a byte above 127 after the underscore
    "#if defined(FOO)\n"              # 23 other directives: nothing
    "\tcall\n"                        # 24 call alone: nothing
    "ENTRY(last)"                     # 25 no newline: still a line
)
IMG = [None] + SRC.split("\n")
KDEFS = ["ENTRY", "memcpy", "_1x", "EXT", "strlen", "FOO", "BAR", "_under", "strcpy", "C_LABEL", "puts",
         "ALTENTRY", "\u00e9t\u00e9", "after_label", "y", "x"]


def recs(*rows, path="a.S"):
    # Fields are padded by bytes, as the parser pads them.
    return b"".join(b"%-16s %4d %-16s %s\n" % (n.encode(), l, path.encode(), IMG[l].encode()) for n, l in rows)


DEFS = recs(("memcpy", 1), ("BAR", 7), ("BAZ", 9), ("more", 10), ("alt", 17), ("csym", 18), ("last", 25))
DEFS_D = recs(("memcpy", 1), ("FOO", 6), ("BAR", 7), ("FOO", 8), ("BAZ", 9), ("more", 10), ("alt", 17),
              ("csym", 18), ("EXT_NAME", 20), ("last", 25))
REFS = recs(("ENTRY", 1), ("memcpy", 2), ("EXT", 5), ("strlen", 5), ("ENTRY", 10), ("_under", 14),
            ("strcpy", 15), ("C_LABEL", 16), ("puts", 16), ("ALTENTRY", 17), ("\u00e9t\u00e9", 22), ("ENTRY", 25))


CASES = [
    dict(name="definitions", args="kdefs-parser a.S", files={"a.S": SRC}, stdout=DEFS),
    dict(name="definitions with -d", args="kdefs-parser -d a.S", files={"a.S": SRC}, stdout=DEFS_D),
    dict(name="references", args="kdefs-parser -r a.S", files={"a.S": SRC}, kdefs=KDEFS,
         stdout=REFS),
    dict(name="references with -d are the same", args="kdefs-parser -r -d a.S", files={"a.S": SRC},
         kdefs=KDEFS, stdout=REFS),
    dict(name="references only of defined names", args="kdefs-parser -r a.S", files={"a.S": SRC},
         kdefs=["strlen", "puts"], stdout=recs(("strlen", 5), ("puts", 16))),
    dict(name="reference order: the macro, then the symbol", args="kdefs-parser -r a.S",
         files={"a.S": "\tcall EXT(b)\n\tcall EXT(a)\n"}, kdefs=["a", "b", "EXT"],
         stdout=record("EXT", 1, "a.S", "\tcall EXT(b)") + record("b", 1, "a.S", "\tcall EXT(b)")
         + record("EXT", 2, "a.S", "\tcall EXT(a)") + record("a", 2, "a.S", "\tcall EXT(a)")),
    dict(name="-n prints no record", args="kdefs-parser -n -d a.S", files={"a.S": SRC}),
    dict(name="-n in reference mode", args="kdefs-parser -n -r a.S", files={"a.S": SRC}, kdefs=KDEFS),

    # symbol mode is not supported: the file is not even opened
    dict(name="-s prints nothing", args="kdefs-parser -s a.S", files={"a.S": SRC}, kdefs=KDEFS),
    dict(name="-s does not open the file", args="kdefs-parser -s missing.S"),
    dict(name="-r -s is symbol mode", args="kdefs-parser -r -s a.S", files={"a.S": SRC}, kdefs=KDEFS),
    dict(name="-s -r is reference mode", args="kdefs-parser -s -r a.S", files={"a.S": SRC}, kdefs=KDEFS,
         stdout=REFS),

    # errors
    dict(name="missing file", args="kdefs-parser a.S missing.S b.S",
         files={"a.S": "ENTRY(a)\n", "b.S": "ENTRY(b)\n"},
         stdout=record("a", 1, "a.S", "ENTRY(a)"), stderr="kdefs-parser: 'missing.S' cannot open.\n", status=1),
    dict(name="a directory", args="kdefs-parser d.S", files={"d.S/x": ""},
         stderr="kdefs-parser: 'd.S' cannot open.\n", status=1),
    dict(name="no KDEFS: fatal at the first lookup", args="kdefs-parser -r a.S",
         files={"a.S": "ENTRY(a)\n#define X(a)\n\tcall _f\n"},
         stderr="kdefs-parser: 'KDEFS' not found.\n", status=1),
    dict(name="no KDEFS: no lookup, no error", args="kdefs-parser -r a.S",
         files={"a.S": "#define X(a)\n\tcall f\n\tcall _1\n"}),
    dict(name="KDEFS defines nothing named", args="kdefs-parser -r a.S", files={"a.S": SRC}, kdefs=NONE),
]
