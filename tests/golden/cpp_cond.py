# Conditional directives and the typedef scan in C++ files: the C++ word
# table on condition lines, the C++ #if stack and its limit, and -t.

from support.tags import NONE, record, warn


def rec(name, line, image, path="a.cpp"):
    return record(name, line, path, image)


def one(name, src, line=1, path="a.cpp"):
    return rec(name, line, src.split("\n")[line - 1], path)


TWO_BRANCHES = (
    "#ifdef A\n"                 # 1
    "int Foo::f(int a) {\n"      # 2
    "#else\n"                    # 3
    "int Foo::f(long a) {\n"     # 4
    "#endif\n"                   # 5
    "\tg();\n"                   # 6
    "}\n"                        # 7
    "int h() {}\n"               # 8
)

COND = "#if true || defined(X) && new_t::value\n#endif\n"
NODE = "typedef class Node {\n\tint v;\n} node_t;\n"
COLOR = "typedef enum { RED, GREEN = 2 } color;\n"

CASES = [
    dict(name="branches restart at the level of #if", args="kdefs-parser -w a.cpp", files={"a.cpp": TWO_BRANCHES},
         stdout=one("f", TWO_BRANCHES, 2) + one("f", TWO_BRANCHES, 4) + one("h", TWO_BRANCHES, 8)),
    dict(name="dead first branch", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "#if 0\n{\n#endif\n#ifdef notdef\n{\n#endif\nint f() {}\n"},
         stdout=rec("f", 7, "int f() {}")),
    dict(name="uneven branches and a stray #endif", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "#if A\n{\n#elif B\n#else\n{\n{\n#endif\n}\n#endif\n"},
         stderr=warn("uneven level. [+4 a.cpp]") + warn("uneven level. [+7 a.cpp]")
         + warn("#if block unmatched. reseted. [+9 a.cpp]")),
    dict(name="C++ keywords on condition lines", args="kdefs-parser -s a.cpp", kdefs=NONE, files={"a.cpp": COND},
         stdout=one("X", COND) + one("new_t", COND) + one("value", COND)),
    dict(name="the same line in a C file", args="kdefs-parser -s a.c", kdefs=NONE, files={"a.c": COND},
         stdout=one("true", COND, path="a.c") + one("X", COND, path="a.c") + one("new_t", COND, path="a.c")
         + one("value", COND, path="a.c")),
    dict(name="condition names with -d", args="kdefs-parser -r -d a.cpp", kdefs=["X"], files={"a.cpp": COND},
         stdout=one("X", COND)),
    dict(name="conditional in a parameter list", args="kdefs-parser a.cpp",
         files={"a.cpp": "int f(\n#ifdef A\nint a\n#else\nlong a\n#endif\n)\n{\n}\n"},
         stdout=rec("f", 1, "int f(")),
    dict(name="conditional between the list and the body", args="kdefs-parser a.cpp",
         files={"a.cpp": "A::A()\n#if K\n: a(1)\n#endif\n{\n}\n"}, stdout=rec("A", 1, "A::A()")),
    dict(name="trace", args="kdefs-parser --debug a.cpp", files={"a.cpp": "#if A\n#else\n#endif\n"},
         stderr="[0001]#if\n[0002]#else\n[0003]#endif\n"),
    dict(name="99 nested groups", args="kdefs-parser a.cpp",
         files={"a.cpp": "#if X\n" * 99 + "int f() {}\n" + "#endif\n" * 99}, stdout=rec("f", 100, "int f() {}")),
    dict(name="100 nested groups overflow", args="kdefs-parser a.cpp b.cpp",
         files={"a.cpp": "int f() {}\n" + "#if X\n" * 100 + "int g() {}\n", "b.cpp": "int h() {}\n"},
         stdout=rec("f", 1, "int f() {}"), stderr="kdefs-parser: #if pifstack over flow. [a.cpp]\n", status=1),
    dict(name="C and C++ depths are apart", args="kdefs-parser -w a.cpp b.c c.cpp",
         files={"a.cpp": "#if X\n", "b.c": "#endif\n", "c.cpp": "#endif\n"},
         stderr=warn("#if block unmatched. (last at level 1.)[+1 a.cpp]")
         + warn("#if block unmatched. reseted. [+1 b.c]") + warn("#if block unmatched. reseted. [+1 c.cpp]")),

    # typedefs
    dict(name="typedef", args="kdefs-parser -t a.cpp",
         files={"a.cpp": "typedef unsigned long ulong;\ntypedef const volatile int cvi;\n" + COLOR},
         stdout=rec("ulong", 1, "typedef unsigned long ulong;") + rec("cvi", 2, "typedef const volatile int cvi;")
         + rec("RED", 3, COLOR.rstrip()) + rec("GREEN", 3, COLOR.rstrip()) + rec("color", 3, COLOR.rstrip())),
    dict(name="restrict is a type name in C++", args="kdefs-parser -t -s a.cpp", kdefs=NONE,
         files={"a.cpp": "typedef restrict int r;\n"}, stdout=one("restrict", "typedef restrict int r;")),
    dict(name="typedef class like typedef struct", args="kdefs-parser -t a.cpp", files={"a.cpp": NODE},
         stdout=rec("node_t", 3, "} node_t;")),
    dict(name="typedef class, symbols", args="kdefs-parser -t -s a.cpp", kdefs=NONE, files={"a.cpp": NODE},
         stdout=rec("Node", 1, "typedef class Node {") + rec("v", 2, "\tint v;")),
    dict(name="typedef class, references", args="kdefs-parser -t -r a.cpp", kdefs=["v", "Node", "node_t", "size_t"],
         files={"a.cpp": NODE + "typedef size_t count_t;\n"},
         stdout=rec("v", 2, "\tint v;") + rec("size_t", 4, "typedef size_t count_t;")),
    dict(name="typedef name with the image of its line", args="kdefs-parser -t a.cpp",
         files={"a.cpp": "typedef struct tag\n\tname\n;\n"}, stdout=rec("name", 2, "\tname")),
    dict(name="without -t", args="kdefs-parser a.cpp", files={"a.cpp": "typedef int f_t;\n" + COLOR}),
    dict(name="typedef warnings", args="kdefs-parser -t -w a.cpp", files={"a.cpp": "typedef int (x;\n"},
         stderr=warn("unexpected eof. [+1 a.cpp]") + warn("{} block unmatched. (last at level 1.)[+1 a.cpp]")),
    dict(name="typedef with a surplus ) reads to the end", args="kdefs-parser -t -w a.cpp",
         files={"a.cpp": "typedef int (x));\nint f() {}\n"},
         stderr=warn("unexpected eof. [+2 a.cpp]") + warn("{} block unmatched. (last at level -1.)[+2 a.cpp]")),
    dict(name="typedef with a missing )", args="kdefs-parser -t -w a.cpp",
         files={"a.cpp": "typedef int ((x);\n;\n"},
         stderr=warn("unexpected eof. [+2 a.cpp]") + warn("{} block unmatched. (last at level 1.)[+2 a.cpp]")),
]
