# The typedef scan of -t: typedef names and enum members, and the names it
# reports in reference and symbol modes.

from support.tags import NONE, record, warn


def rec(name, line, image, path="a.c"):
    return record(name, line, path, image)


def one(name, src):
    return rec(name, 1, src.rstrip("\n"))


ULONG = "typedef unsigned long ulong;\n"
PAIR = "typedef int a, b;\n"
NODE = (
    "typedef struct node {\n"        # 1
    "\tint v;\n"                     # 2
    "\tstruct node *next;\n"         # 3
    "} node_t;\n"                    # 4
)
NODE_IMG = [None] + NODE.split("\n")
COLOR = "typedef enum { RED, GREEN = 2 } color;\n"
HANDLER = "typedef int (*handler)(int sig, void *arg);\n"
CVI = "typedef const volatile int cvi;\n"
THREE = "typedef A B C;\n"

CASES = [
    dict(name="simple typedef", args="kdefs-parser -t a.c", files={"a.c": ULONG}, stdout=one("ulong", ULONG)),
    dict(name="two names", args="kdefs-parser -t a.c", files={"a.c": PAIR},
         stdout=one("a", PAIR) + one("b", PAIR)),
    dict(name="qualifiers are passed over", args="kdefs-parser -t a.c", files={"a.c": CVI}, stdout=one("cvi", CVI)),
    dict(name="name on the line of the ';'", args="kdefs-parser -t a.c",
         files={"a.c": "typedef unsigned\n\tlong\n\tulong\n;\n"}, stdout=rec("ulong", 4, ";")),
    dict(name="struct with body", args="kdefs-parser -t a.c", files={"a.c": NODE},
         stdout=rec("node_t", 4, NODE_IMG[4])),
    dict(name="struct with body, symbols", args="kdefs-parser -t -s a.c", files={"a.c": NODE}, kdefs=["v"],
         stdout=rec("node", 1, NODE_IMG[1]) + rec("node", 3, NODE_IMG[3]) + rec("next", 3, NODE_IMG[3])),
    dict(name="struct with body, references", args="kdefs-parser -t -r a.c", files={"a.c": NODE},
         kdefs=["v", "node", "node_t"], stdout=rec("v", 2, NODE_IMG[2]) + rec("node", 3, NODE_IMG[3])),
    dict(name="struct without body", args="kdefs-parser -t a.c", files={"a.c": "typedef struct tag\n\tname;\n"},
         stdout=rec("name", 2, "\tname;")),
    # The name keeps the line it was read on, number and image alike.
    dict(name="struct without body across lines", args="kdefs-parser -t a.c",
         files={"a.c": "typedef struct tag\n\tname\n;\n"}, stdout=rec("name", 2, "\tname")),
    dict(name="symbol before the name across lines", args="kdefs-parser -t -s a.c",
         files={"a.c": "typedef A\n\tB\n\tC;\n"}, kdefs=NONE, stdout=rec("A", 1, "typedef A") + rec("B", 2, "\tB")),
    dict(name="enum with body", args="kdefs-parser -t a.c", files={"a.c": COLOR},
         stdout=one("RED", COLOR) + one("GREEN", COLOR) + one("color", COLOR)),
    dict(name="enum with body, symbols", args="kdefs-parser -t -s a.c", files={"a.c": COLOR}, kdefs=NONE),
    dict(name="enum with body, references", args="kdefs-parser -t -r a.c", files={"a.c": COLOR},
         kdefs=["RED", "color"]),
    dict(name="enum without body", args="kdefs-parser -t a.c", files={"a.c": "typedef enum color color_t;\n"}),
    dict(name="enum without body, symbols", args="kdefs-parser -t -s a.c",
         files={"a.c": "typedef enum color color_t;\n"}, kdefs=["color"],
         stdout=one("color", "typedef enum color color_t;") + one("color_t", "typedef enum color color_t;")),
    dict(name="function pointer", args="kdefs-parser -t a.c", files={"a.c": HANDLER}),
    dict(name="function pointer, symbols", args="kdefs-parser -t -s a.c", files={"a.c": HANDLER}, kdefs=NONE,
         stdout=one("handler", HANDLER) + one("sig", HANDLER) + one("arg", HANDLER)),
    dict(name="type name first", args="kdefs-parser -t -r a.c", files={"a.c": "typedef foo_t bar_t;\n"},
         kdefs=["foo_t", "bar_t"], stdout=one("foo_t", "typedef foo_t bar_t;")),
    dict(name="names before the last one are symbols", args="kdefs-parser -t -s a.c", files={"a.c": THREE},
         kdefs=NONE, stdout=one("A", THREE) + one("B", THREE)),
    dict(name="without -t the main loop reads the typedef", args="kdefs-parser a.c",
         files={"a.c": ULONG + COLOR + "typedef int f(void);\n"}),
    dict(name="without -t, symbols", args="kdefs-parser -s a.c", files={"a.c": ULONG + COLOR}, kdefs=NONE,
         stdout=one("ulong", ULONG) + rec("RED", 2, COLOR.rstrip()) + rec("GREEN", 2, COLOR.rstrip())
         + rec("color", 2, COLOR.rstrip())),
    dict(name="typedef in a function", args="kdefs-parser -t a.c",
         files={"a.c": "void f(void)\n{\n\ttypedef int local_t;\n\tg();\n}\nint h(void) {}\n"},
         stdout=rec("f", 1, "void f(void)") + rec("local_t", 3, "\ttypedef int local_t;")
         + rec("h", 6, "int h(void) {}")),
    dict(name="conditional inside an enum", args="kdefs-parser -t a.c",
         files={"a.c": "typedef enum {\n\tA,\n#ifdef X\n\tB,\n#endif\n} e_t;\n"},
         stdout=rec("A", 2, "\tA,") + rec("B", 4, "\tB,") + rec("e_t", 6, "} e_t;")),
    dict(name="end of input in a struct", args="kdefs-parser -t -w a.c",
         files={"a.c": "typedef struct {\n\tint a;\n"},
         stderr=warn("unexpected eof. [+2 a.c]") + warn("{} block unmatched. (last at level 1.)[+2 a.c]")),
    dict(name="end of input after typedef", args="kdefs-parser -t -w a.c", files={"a.c": "typedef\n"},
         stderr=warn("unexpected eof. [+1 a.c]")),
    dict(name="end of input in a declarator", args="kdefs-parser -t -w a.c", files={"a.c": "typedef int (x;\n"},
         stderr=warn("unexpected eof. [+1 a.c]") + warn("{} block unmatched. (last at level 1.)[+1 a.c]")),
    dict(name="end of input quietly", args="kdefs-parser -t a.c", files={"a.c": "typedef struct {\n\tint a;\n"}),
    dict(name="typedef names with -d and -t", args="kdefs-parser -d -t a.c",
         files={"a.c": "#define N 1\n" + PAIR}, stdout=rec("N", 1, "#define N 1") + rec("a", 2, PAIR.rstrip())
         + rec("b", 2, PAIR.rstrip())),
    dict(name="trace", args="kdefs-parser -t --debug a.c", files={"a.c": "typedef struct {\n\tint a;\n} s_t;\n"},
         stdout=rec("s_t", 3, "} s_t;"), stderr="[0003]} s_t;\n"),
]
