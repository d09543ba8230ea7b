# Places where the C++ parser keeps a definition or the block level that a
# word-for-word reading of its rules would lose: member initialisers, class
# heads ended by ";", a token after "class" that is not a name, comparisons,
# line ends after single-token reads, unbalanced template brackets.

from support.tags import NONE, record, warn


def rec(name, line, image, path="a.cpp"):
    return record(name, line, path, image)


def one(name, src, line=1):
    return rec(name, line, src.split("\n")[line - 1])


INIT = "A::A() : a(1), b(2), c{3} {\n}\nint next() {}\n"
INIT_LINES = "A::A()\n\t: Base<T, U>(x)\n\t, b(y == 2)\n{\n}\n"
IN_CLASS = "class A {\n\tA(int x) : a(x), b(f(x)) {}\n\tvoid m() {}\n};\n"


def def_after(src):
    return src + "void g() {}\n"


CASES = [
    # member initialisers
    dict(name="constructor with initialisers", args="kdefs-parser a.cpp", files={"a.cpp": INIT},
         stdout=one("A", INIT) + one("next", INIT, 3)),
    dict(name="initialisers as symbols", args="kdefs-parser -s a.cpp", kdefs=NONE, files={"a.cpp": INIT},
         stdout=one("A", INIT) + one("a", INIT) + one("b", INIT) + one("c", INIT)),
    dict(name="initialisers over lines", args="kdefs-parser a.cpp", files={"a.cpp": INIT_LINES},
         stdout=one("A", INIT_LINES)),
    dict(name="constructor with initialisers in its class", args="kdefs-parser a.cpp", files={"a.cpp": IN_CLASS},
         stdout=one("A", IN_CLASS) + one("m", IN_CLASS, 3)),
    dict(name="declarations of two objects", args="kdefs-parser -r a.cpp", kdefs=["a", "b"],
         files={"a.cpp": "int a(1), b(2);\nint f() {}\n"}, stdout=rec("a", 1, "int a(1), b(2);")
         + rec("b", 1, "int a(1), b(2);")),

    # the class head ends at ";"
    *[dict(name="class head ended by ';': " + s, args="kdefs-parser a.cpp", files={"a.cpp": def_after(s + "\n")},
           stdout=one("Foo", s) + rec("g", 2, "void g() {}"))
      for s in ["class Foo *make();", "class Foo obj;", "friend class Foo;"]],
    dict(name="class head ended by ';', references", args="kdefs-parser -r a.cpp", kdefs=["Foo", "Bar"],
         files={"a.cpp": "class Foo obj;\nBar x;\nclass Foo : Bar {\n};\n"}, stdout=rec("Bar", 3, "class Foo : Bar {")),

    # a token after "class" that is not a name is handed back
    dict(name="class {", args="kdefs-parser -w a.cpp", files={"a.cpp": "int f() {\nclass {\n} x;\n}\nint g() {}\n"},
         stdout=rec("f", 1, "int f() {") + rec("g", 5, "int g() {}")),
    dict(name="typedef class without -t", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "namespace N {\ntypedef class {\n\tint a;\n} T;\nint f() {}\n}\n"},
         stdout=rec("N", 1, "namespace N {") + rec("f", 5, "int f() {}")),

    # comparisons are not assignments
    *[dict(name="comparison " + op, args="kdefs-parser a.cpp",
           files={"a.cpp": "void f() {\n\tif (a %s b) {}\n}\nvoid g() {}\n" % op},
           stdout=rec("f", 1, "void f() {") + rec("g", 4, "void g() {}"))
      for op in ["==", "!=", "<=", ">="]],
    dict(name="comparison before a call at file scope", args="kdefs-parser -s a.cpp", kdefs=NONE,
         files={"a.cpp": "a <= f(x);\n"}, stdout=rec("a", 1, "a <= f(x);") + rec("x", 1, "a <= f(x);")),
    dict(name="shift assignment stays an assignment", args="kdefs-parser -s a.cpp", kdefs=NONE,
         files={"a.cpp": "a <<= f(x);\n"},
         stdout=rec("a", 1, "a <<= f(x);") + rec("f", 1, "a <<= f(x);") + rec("x", 1, "a <<= f(x);")),
    dict(name="comparison after the list", args="kdefs-parser a.cpp",
         files={"a.cpp": "A::A() : a(x == y), b(x != y) {\n}\n"}, stdout=rec("A", 1, "A::A() : a(x == y), b(x != y) {")),

    # line ends after single-token reads
    *[dict(name="macro ending in " + kw, args="kdefs-parser a.cpp",
           files={"a.cpp": "#define X %s\nint f() {}\n" % kw}, stdout=rec("f", 2, "int f() {}"))
      for kw in ["class", "struct", "new", "namespace"]],
    dict(name="macro ending in a namespace name", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "#define X namespace N\nint f() {}\n"},
         stdout=rec("N", 1, "#define X namespace N") + rec("f", 2, "int f() {}"),
         stderr=warn("missing namespace block. [+1 a.cpp](0xa).")),

    # bracket scans stop at ";", "{" and "}"
    dict(name="unbalanced template bracket", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "template <bool B = (1 < 2)> struct X;\nint f() {}\n"}, stdout=rec("f", 2, "int f() {}")),
    dict(name="template bracket ends at a brace", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "void f() {\n\ttemplate <\n}\nint g() {}\n"},
         stdout=rec("f", 1, "void f() {") + rec("g", 4, "int g() {}")),
    dict(name="operator ends at a closing brace", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "class A {\nint operator\n};\nint g() {}\n"},
         stdout=rec("A", 1, "class A {") + rec("g", 4, "int g() {}")),
]
