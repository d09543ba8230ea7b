# The C parser: definitions, references and symbols.

from support.tags import NONE, record, warn


def rec(name, line, image, path="a.c"):
    return record(name, line, path, image)


def recs(*rows, path="a.c"):
    return "".join(rec(n, l, IMG[l], path) for n, l in rows)


SRC = (
    "#include <stdio.h>\n"                               # 1
    "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n"        # 2
    "#define LIMIT 10\n"                                 # 3
    "#undef LIMIT\n"                                     # 4
    "static int\n"                                       # 5
    "add(int a, int b)\n"                                # 6
    "{\n"                                                # 7
    "\treturn MAX(a, b);\n"                              # 8
    "}\n"                                                # 9
    "int proto(int);\n"                                  # 10
    "extern int decl(void) __THROW;\n"                   # 11
    "int old(a, b)\n"                                    # 12
    "\tint a; char *b;\n"                                # 13
    "{\n"                                                # 14
    "\treturn LIMIT;\n"                                  # 15
    "}\n"                                                # 16
    "int init = compute(3);\n"                           # 17
    "void attr(void) __attribute__((noreturn));\n"       # 18
    "void attrdef(void) __attribute__((unused))\n"       # 19
    "{\n"                                                # 20
    "}\n"                                                # 21
)
IMG = [None] + SRC.split("\n")
KDEFS = ["add", "MAX", "proto", "decl", "compute", "LIMIT"]

TYPES = (
    "int f(size_t n, FILE *fp)\n"
    "{\n"
    "\tg(n);\n"
    "}\n"
)

CASES = [
    # definitions
    dict(name="definitions", args="kdefs-parser a.c", files={"a.c": SRC},
         stdout=recs(("MAX", 2), ("add", 6), ("old", 12), ("attrdef", 19))),
    dict(name="definitions with -d", args="kdefs-parser -d a.c", files={"a.c": SRC},
         stdout=recs(("MAX", 2), ("LIMIT", 3), ("LIMIT", 4), ("add", 6), ("old", 12), ("attrdef", 19))),
    dict(name="references", args="kdefs-parser -r a.c", files={"a.c": SRC}, kdefs=KDEFS,
         stdout=recs(("MAX", 8), ("proto", 10), ("decl", 11), ("compute", 17))),
    dict(name="references with -d", args="kdefs-parser -r -d a.c", files={"a.c": SRC}, kdefs=KDEFS,
         stdout=recs(("MAX", 8), ("proto", 10), ("decl", 11), ("LIMIT", 15), ("compute", 17))),
    dict(name="symbols", args="kdefs-parser -s a.c", files={"a.c": SRC}, kdefs=KDEFS,
         stdout=recs(("a", 2), ("b", 2), ("a", 2), ("b", 2), ("a", 2), ("b", 2), ("LIMIT", 3), ("LIMIT", 4),
                     ("a", 6), ("b", 6), ("a", 8), ("b", 8), ("__THROW", 11), ("a", 12), ("b", 12),
                     ("a", 13), ("b", 13), ("LIMIT", 15), ("init", 17), ("noreturn", 18), ("unused", 19))),
    dict(name="symbols with -d", args="kdefs-parser -s -d a.c", files={"a.c": SRC}, kdefs=KDEFS,
         stdout=recs(("a", 2), ("b", 2), ("a", 2), ("b", 2), ("a", 2), ("b", 2),
                     ("a", 6), ("b", 6), ("a", 8), ("b", 8), ("__THROW", 11), ("a", 12), ("b", 12),
                     ("a", 13), ("b", 13), ("init", 17), ("noreturn", 18), ("unused", 19))),
    dict(name="-n prints no record", args="kdefs-parser -n a.c", files={"a.c": SRC}),
    dict(name="file that cannot be opened", args="kdefs-parser a.c nope.c a.c", files={"a.c": "f(){}\n"},
         stdout=rec("f", 1, "f(){}"), stderr="kdefs-parser: 'nope.c' cannot open.\n", status=1),
    dict(name="a directory cannot be opened", args="kdefs-parser a.c dir.c a.c",
         files={"a.c": "f(){}\n", "dir.c/x": ""},
         stdout=rec("f", 1, "f(){}"), stderr="kdefs-parser: 'dir.c' cannot open.\n", status=1),
    dict(name="a directory cannot be opened in yacc mode", args="kdefs-parser dir.y", files={"dir.y/x": ""},
         stderr="kdefs-parser: 'dir.y' cannot open.\n", status=1),

    # function candidates
    dict(name="name and its parenthesis on different lines", args="kdefs-parser a.c",
         files={"a.c": "int\nmain\n\n  (int argc)\n{\n}\n"}, stdout=rec("main", 2, "main")),
    dict(name="macro name then blank then parenthesis is object-like", args="kdefs-parser a.c",
         files={"a.c": "#define A (x)\n#define B(x) x\n#define C\t(\n"}, stdout=rec("B", 2, "#define B(x) x")),
    dict(name="keyword after the list lets ';' pass", args="kdefs-parser a.c",
         files={"a.c": "int f(void) asm(\"x\");\nint g(void)\n{\n}\n"},
         stdout=rec("f", 1, "int f(void) asm(\"x\");")),
    dict(name="keyword after the list then '='", args="kdefs-parser -r a.c",
         files={"a.c": "int f(void) const;\nint v = 1;\nint g(void) {}\n"}, kdefs=["f", "g"],
         stdout=rec("f", 1, "int f(void) const;")),
    dict(name="SCM_DEFINE takes the first identifier", args="kdefs-parser a.c",
         files={"a.c": "SCM_DEFINE (scm_car, \"car\", 1, 0, 0, (SCM x), \"doc\")\n{\n}\n"
                       "SCM_DEFINE (\"x\", 1)\n{\n}\n"},
         stdout=rec("scm_car", 1, "SCM_DEFINE (scm_car, \"car\", 1, 0, 0, (SCM x), \"doc\")")
         + rec("SCM_DEFINE", 4, "SCM_DEFINE (\"x\", 1)")),
    dict(name="reserved words are never candidates", args="kdefs-parser a.c",
         files={"a.c": "int x = sizeof(int);\nvoid __P((int)) {}\nasm(\"nop\") {}\n"}),
    dict(name="call in a block or macro body", args="kdefs-parser -r a.c",
         files={"a.c": "#define X f(1)\nvoid m(void)\n{\n\tg(2);\n\th(3);\n}\n"}, kdefs=["f", "g"],
         stdout=rec("f", 1, "#define X f(1)") + rec("g", 4, "\tg(2);")),
    dict(name="call symbols", args="kdefs-parser -s a.c",
         files={"a.c": "#define X f(1)\nvoid m(void)\n{\n\tg(2);\n\th(3);\n}\n"}, kdefs=["f", "g"],
         stdout=rec("X", 1, "#define X f(1)") + rec("h", 5, "\th(3);")),
    dict(name="parameter names that look like types", args="kdefs-parser -r a.c", files={"a.c": TYPES},
         kdefs=["size_t", "FILE", "n", "g"],
         stdout=rec("size_t", 1, "int f(size_t n, FILE *fp)") + rec("FILE", 1, "int f(size_t n, FILE *fp)")
         + rec("g", 3, "\tg(n);")),
    dict(name="parameter names symbols", args="kdefs-parser -s a.c", files={"a.c": TYPES},
         kdefs=["size_t", "FILE", "n", "g"],
         stdout=rec("n", 1, "int f(size_t n, FILE *fp)") + rec("fp", 1, "int f(size_t n, FILE *fp)")
         + rec("n", 3, "\tg(n);")),
    dict(name="end of file inside a parameter list", args="kdefs-parser -r a.c",
         files={"a.c": "int f(int a,\n"}, kdefs=["f"], stdout=rec("f", 1, "int f(int a,")),
    dict(name="'}' ending a candidate is consumed", args="kdefs-parser -w a.c",
         files={"a.c": "x = f(1) }\nint g(void) {}\n"}, stdout=rec("g", 2, "int g(void) {}")),
    dict(name="long name keeps 511 characters", args="kdefs-parser a.c",
         files={"a.c": "int " + "n" * 600 + "(void) {}\n"},
         stdout=rec("n" * 511, 1, "int " + "n" * 600 + "(void) {}")),
    dict(name="carriage returns and tabs in the line image", args="kdefs-parser a.c",
         files={"a.c": "int\tf(void)\r\n{\r\n}\r\n"}, stdout=rec("f", 1, "int\tf(void)")),
    dict(name="exclusion list", args="kdefs-parser a.c",
         files={"a.c": "DEFINE_X(a)\n{\n}\nint f(void) {}\n", ".notfunction": "DEFINE_X\n"},
         stdout=rec("f", 4, "int f(void) {}")),
    dict(name="exclusion list in reference mode", args="kdefs-parser -r a.c",
         files={"a.c": "DEFINE_X(a)\n{\n}\nOTHER(b);\n", ".notfunction": "DEFINE_X\nOTHER\n"},
         kdefs=["DEFINE_X"], stdout=rec("DEFINE_X", 1, "DEFINE_X(a)")),
    dict(name="exclusion list in symbol mode", args="kdefs-parser -s a.c",
         files={"a.c": "DEFINE_X(a)\n", ".notfunction": "DEFINE_X\n"}, kdefs=NONE, stdout=rec("a", 1, "DEFINE_X(a)")),
    dict(name="struct tag", args="kdefs-parser -s a.c",
         files={"a.c": "struct s { int m; };\nunion u v;\nenum e w;\n"}, kdefs=["u"],
         stdout=rec("s", 1, "struct s { int m; };") + rec("m", 1, "struct s { int m; };")
         + rec("u", 2, "union u v;") + rec("v", 2, "union u v;") + rec("e", 3, "enum e w;")
         + rec("w", 3, "enum e w;")),
    dict(name="skipped directive lines", args="kdefs-parser -s a.c",
         files={"a.c": "#include \"x.h\"\n#pragma weak a\n#error don't { do\nint b;\n#line 3\n#assert c\n"},
         kdefs=NONE, stdout=rec("b", 4, "int b;") + rec("c", 6, "#assert c")),
    dict(name="token paste drops the next token", args="kdefs-parser -s a.c",
         files={"a.c": "#define CAT(a, b) a ## b\n"}, kdefs=NONE,
         stdout=rec("a", 1, "#define CAT(a, b) a ## b") + rec("b", 1, "#define CAT(a, b) a ## b")
         + rec("a", 1, "#define CAT(a, b) a ## b")),
    dict(name="two files", args="kdefs-parser a.c b.h",
         files={"a.c": "int f(void) {}\n", "b.h": "#define M(x) x\n"},
         stdout=rec("f", 1, "int f(void) {}") + rec("M", 1, "#define M(x) x", path="b.h")),

    # blocks and warnings
    dict(name="-b forces level 1", args="kdefs-parser -b -w a.c",
         files={"a.c": "void f(void)\n{\n\t{\n\t\t{\n{\n\tg(1);\n}\nint h(void) {}\n"},
         stdout=rec("f", 1, "void f(void)") + rec("h", 8, "int h(void) {}"),
         stderr=warn("forced level 1 block start by '{' at column 0 [+5 a.c].")),
    dict(name="without -b", args="kdefs-parser a.c",
         files={"a.c": "void f(void)\n{\n\t{\n\t\t{\n{\n\tg(1);\n}\nint h(void) {}\n"},
         stdout=rec("f", 1, "void f(void)")),
    dict(name="-e forces level 0", args="kdefs-parser -e -w a.c",
         files={"a.c": "void f(void)\n{\n\t{\n}\nint h(void) {}\n"},
         stdout=rec("f", 1, "void f(void)") + rec("h", 5, "int h(void) {}"),
         stderr=warn("forced level 0 block end by '}' at column 0 [+4 a.c].")),
    dict(name="missing left brace and out of function", args="kdefs-parser -w a.c",
         files={"a.c": "}\nif (x) return;\n#define R return\n"},
         stderr=warn("missing left '{' [+1 a.c].") + warn("Out of function. %8s [+%d %s]" % ("if", 2, "a.c"))
         + warn("Out of function. %8s [+%d %s]" % ("return", 2, "a.c"))),
    dict(name="macro changing the level", args="kdefs-parser -w a.c",
         files={"a.c": "#define BEGIN {\nint f(void) {}\n"}, stdout=rec("f", 2, "int f(void) {}"),
         stderr=warn("different level before and after #define macro. reseted. [+1 a.c].")),
    dict(name="unmatched block at the end", args="kdefs-parser -w a.c",
         files={"a.c": "void f(void)\n{\n\tif (x) {\n"}, stdout=rec("f", 1, "void f(void)"),
         stderr=warn("{} block unmatched. (last at level 2.)[+3 a.c]")),
    dict(name="-n with -w", args="kdefs-parser -n -w a.c", files={"a.c": "}\nint f(void) {}\n"},
         stderr=warn("missing left '{' [+1 a.c].")),
    dict(name="warnings need -w", args="kdefs-parser a.c", files={"a.c": "}\nif (x) return;\n{\n"}),
    dict(name="KDEFSWARNING turns warnings on", args="kdefs-parser a.c", env={"KDEFSWARNING": ""},
         files={"a.c": "}\n"}, stderr=warn("missing left '{' [+1 a.c].")),
    dict(name="debug trace", args="kdefs-parser --debug a.c",
         files={"a.c": "int f(void)\n{\n\tif (x) {\n\t}\n}\n#define M(x) x\n"},
         stdout=rec("f", 1, "int f(void)") + rec("M", 6, "#define M(x) x"),
         stderr="[0002]int f(void)\n[0002]{\n[0003]    {\n[0004]    }\n[0005]}\n[0006]#define M(x) x\n"),
]
