# The C++ parser: definitions, references and symbols of one source, and the
# rules for names, candidates, new, throw, using, templates, operators and
# macros.

from support.tags import NONE, record, warn


def rec(name, line, image, path="a.cpp"):
    return record(name, line, path, image)


def recs(*rows):
    return "".join(rec(n, l, IMG[l]) for n, l in rows)


SRC = (
    "#include <vector>\n"                                   # 1
    "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n"           # 2
    "#define LIMIT 10\n"                                    # 3
    "namespace app {\n"                                     # 4
    "class Shape : public Base {\n"                         # 5
    "public:\n"                                             # 6
    "    Shape() : w(0) {}\n"                               # 7
    "    virtual int area() const { return calc(w); }\n"    # 8
    "    int proto(int n);\n"                               # 9
    "};\n"                                                  # 10
    "int Shape::proto(int n)\n"                             # 11
    "{\n"                                                   # 12
    "    Helper *h = new Helper;\n"                         # 13
    "    if (n == LIMIT) {}\n"                              # 14
    "}\n"                                                   # 15
    "}\n"                                                   # 16
    "using namespace std;\n"                                # 17
    "void after_if(void) {}\n"                              # 18
    "#undef LIMIT\n"                                        # 19
)
IMG = [None] + SRC.split("\n")
KDEFS = ["Base", "calc", "Helper", "proto", "LIMIT", "MAX", "area"]

TEMPLATE = "template <class T> T max(T a, T b) { return a; }\n"
OPERATOR = "bool operator==(const X &o) const { return true; }\nint after() {}\n"


def one(name, src, line=1):
    return rec(name, line, src.split("\n")[line - 1])


CASES = [
    dict(name="definitions", args="kdefs-parser a.cpp", files={"a.cpp": SRC},
         stdout=recs(("MAX", 2), ("app", 4), ("Shape", 5), ("area", 8), ("proto", 11), ("after_if", 18))),
    dict(name="definitions with -d", args="kdefs-parser -d a.cpp", files={"a.cpp": SRC},
         stdout=recs(("MAX", 2), ("LIMIT", 3), ("app", 4), ("Shape", 5), ("area", 8), ("proto", 11),
                     ("after_if", 18), ("LIMIT", 19))),
    dict(name="references", args="kdefs-parser -r a.cpp", files={"a.cpp": SRC}, kdefs=KDEFS,
         stdout=recs(("Base", 5), ("calc", 8), ("proto", 9), ("Helper", 13), ("std", 17))),
    dict(name="references with -d", args="kdefs-parser -r -d a.cpp", files={"a.cpp": SRC}, kdefs=KDEFS,
         stdout=recs(("Base", 5), ("calc", 8), ("proto", 9), ("Helper", 13), ("Helper", 13), ("LIMIT", 14),
                     ("std", 17))),
    dict(name="symbols", args="kdefs-parser -s a.cpp", files={"a.cpp": SRC}, kdefs=KDEFS,
         stdout=recs(("a", 2), ("b", 2), ("a", 2), ("b", 2), ("a", 2), ("b", 2), ("LIMIT", 3), ("w", 7),
                     ("w", 8), ("n", 9), ("Shape", 11), ("n", 11), ("Helper", 13), ("h", 13), ("n", 14),
                     ("LIMIT", 14), ("LIMIT", 19))),
    dict(name="symbols with -d", args="kdefs-parser -s -d a.cpp", files={"a.cpp": SRC}, kdefs=KDEFS,
         stdout=recs(("a", 2), ("b", 2), ("a", 2), ("b", 2), ("a", 2), ("b", 2), ("w", 7), ("w", 8), ("n", 9),
                     ("Shape", 11), ("n", 11), ("h", 13), ("n", 14))),
    dict(name="no tags", args="kdefs-parser -n -w a.cpp", files={"a.cpp": SRC}),
    dict(name="cpp suffixes", args="kdefs-parser a.cc b.hpp c.H d.cxx e.c++ f.hxx",
         files={p: "int f() {}\n" for p in ["a.cc", "b.hpp", "c.H", "d.cxx", "e.c++", "f.hxx"]},
         stdout="".join(record("f", 1, p, "int f() {}") for p in ["a.cc", "b.hpp", "c.H", "d.cxx", "e.c++",
                                                                  "f.hxx"])),
    dict(name="cannot open", args="kdefs-parser missing.cpp b.cpp", files={"b.cpp": "int f() {}\n"},
         stderr="kdefs-parser: 'missing.cpp' cannot open.\n", status=1),

    # classes
    dict(name="class body: method, not the constructor",
         args="kdefs-parser a.cpp", files={"a.cpp": "class Foo { public: Foo() {} void bar() { baz(); } };\n"},
         stdout=one("Foo", "class Foo { public: Foo() {} void bar() { baz(); } };") * 1
         + one("bar", "class Foo { public: Foo() {} void bar() { baz(); } };")),
    dict(name="class body: call inside a method", args="kdefs-parser -r a.cpp", kdefs=["baz", "Foo", "bar"],
         files={"a.cpp": "class Foo { public: Foo() {} void bar() { baz(); } };\n"},
         stdout=one("baz", "class Foo { public: Foo() {} void bar() { baz(); } };")),
    dict(name="forward declaration and base class", args="kdefs-parser -r a.cpp", kdefs=["Bar"],
         files={"a.cpp": "class Foo;\nclass Foo : public Bar, Other {\n};\n"},
         stdout=rec("Bar", 2, "class Foo : public Bar, Other {")),
    dict(name="forward declaration opens no body", args="kdefs-parser a.cpp",
         files={"a.cpp": "class Foo;\nint f() {}\n"},
         stdout=rec("Foo", 1, "class Foo;") + rec("f", 2, "int f() {}")),
    dict(name="methods at file scope", args="kdefs-parser a.cpp",
         files={"a.cpp": "Foo::Foo() {\n}\nFoo::~Foo() {\n}\nvoid Foo::m() const {\n}\nint Foo::p();\n"},
         stdout=rec("Foo", 1, "Foo::Foo() {") + rec("Foo", 3, "Foo::~Foo() {")
         + rec("m", 5, "void Foo::m() const {")),
    dict(name="struct bodies are not classes", args="kdefs-parser a.cpp",
         files={"a.cpp": "struct S { void f() {} };\n"}),
    dict(name="struct tag and call inside a struct body", args="kdefs-parser -s a.cpp", kdefs=NONE,
         files={"a.cpp": "struct S { void f() {} };\n"},
         stdout=one("S", "struct S { void f() {} };") + one("f", "struct S { void f() {} };")),
    dict(name="linkage block", args="kdefs-parser a.cpp", files={"a.cpp": 'extern "C" {\nint f(void) {}\n}\n'}),
    dict(name="line end between class and its name", args="kdefs-parser a.cpp",
         files={"a.cpp": "class\nFoo\n{\nvoid f() {}\n};\n"}),

    # candidates
    dict(name="prototype is a reference", args="kdefs-parser -r a.cpp", kdefs=["p", "q"],
         files={"a.cpp": "int p(int);\nint q(int)\n;\nint (*fp)(int) = q;\n"},
         stdout=rec("p", 1, "int p(int);") + rec("q", 2, "int q(int)")),
    dict(name="pointer initialised with =", args="kdefs-parser a.cpp",
         files={"a.cpp": "int (*fp)(int) = q;\nvoid pure() = 0;\nint f() {}\n"},
         stdout=rec("f", 3, "int f() {}")),
    dict(name="parameter names", args="kdefs-parser -s a.cpp", kdefs=["size_t", "Node"],
         files={"a.cpp": "int f(size_t n, Node *p, FILE *fp) {}\n"},
         stdout="".join(one(n, "int f(size_t n, Node *p, FILE *fp) {}") for n in ["n", "Node", "p", "FILE", "fp"])),
    dict(name="type-like parameter names are references", args="kdefs-parser -r a.cpp", kdefs=["size_t", "Node"],
         files={"a.cpp": "int f(size_t n, Node *p, FILE *fp) {}\n"},
         stdout=one("size_t", "int f(size_t n, Node *p, FILE *fp) {}")),
    dict(name="attribute after the list", args="kdefs-parser -s a.cpp", kdefs=NONE,
         files={"a.cpp": "void f() __attribute__((noreturn));\nvoid g() __attribute__((cold)) {}\n"},
         stdout=rec("noreturn", 1, "void f() __attribute__((noreturn));")
         + rec("cold", 2, "void g() __attribute__((cold)) {}")),
    dict(name="attribute at file scope", args="kdefs-parser -r a.cpp", kdefs=["aligned"],
         files={"a.cpp": "__attribute__((aligned(8))) int x;\n"},
         stdout=rec("aligned", 1, "__attribute__((aligned(8))) int x;")),
    dict(name="excluded names are not candidates", args="kdefs-parser a.cpp",
         files={".notfunction": "SOME_MACRO\n", "a.cpp": "SOME_MACRO(x)\nint f() {}\n"},
         stdout=rec("f", 2, "int f() {}")),
    dict(name="excluded names as references", args="kdefs-parser -r a.cpp", kdefs=["SOME_MACRO"],
         files={".notfunction": "SOME_MACRO\n", "a.cpp": "SOME_MACRO(x)\nint f() {}\n"},
         stdout=rec("SOME_MACRO", 1, "SOME_MACRO(x)")),
    dict(name="calls after = at file scope", args="kdefs-parser -s a.cpp", kdefs=NONE,
         files={"a.cpp": "int v = f(x);\n"},
         stdout="".join(one(n, "int v = f(x);") for n in ["v", "f", "x"])),

    # new, throw
    dict(name="new", args="kdefs-parser -r a.cpp", kdefs=["Foo", "Bar"],
         files={"a.cpp": "void f() {\n\tp = new Foo(1);\n\tq = new Baz;\n}\n"},
         stdout=rec("Foo", 2, "\tp = new Foo(1);")),
    dict(name="names after throw are references only", args="kdefs-parser -r a.cpp", kdefs=["Err", "msg"],
         files={"a.cpp": "void f() {\n\tthrow Err(msg);\n\tg(msg);\n}\n"},
         stdout=rec("Err", 2, "\tthrow Err(msg);") + rec("msg", 2, "\tthrow Err(msg);")),
    dict(name="names after throw are no symbols", args="kdefs-parser -s a.cpp", kdefs=NONE,
         files={"a.cpp": "void f() {\n\tthrow Err(msg);\n\tg(msg);\n}\n"},
         stdout=rec("g", 3, "\tg(msg);") + rec("msg", 3, "\tg(msg);")),

    # using
    dict(name="using namespace", args="kdefs-parser -r a.cpp", kdefs=NONE,
         files={"a.cpp": "using namespace std;\nusing std::vector;\nint f() { g(); }\n"},
         stdout=rec("std", 1, "using namespace std;")),
    dict(name="using declaration", args="kdefs-parser -s a.cpp", kdefs=NONE,
         files={"a.cpp": "using namespace std;\nusing std::vector;\n"},
         stdout=rec("std", 2, "using std::vector;") + rec("vector", 2, "using std::vector;")),
    dict(name="using namespace without a name", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "using namespace ;\nint f() {}\n"}, stdout=rec("f", 2, "int f() {}"),
         stderr=warn("missing namespace name. [+1 a.cpp].")),

    # templates and operators
    dict(name="template", args="kdefs-parser a.cpp", files={"a.cpp": TEMPLATE}, stdout=one("max", TEMPLATE)),
    dict(name="template symbols", args="kdefs-parser -s a.cpp", files={"a.cpp": TEMPLATE}, kdefs=NONE,
         stdout="".join(one(n, TEMPLATE) for n in ["T", "T", "T", "a", "T", "b", "a"])),
    dict(name="template class", args="kdefs-parser a.cpp",
         files={"a.cpp": "template <typename T, class U = int> class Box {\n\tvoid put(T t) {}\n};\n"},
         stdout=rec("Box", 1, "template <typename T, class U = int> class Box {") + rec("put", 2, "\tvoid put(T t) {}")),
    dict(name="template not closed", args="kdefs-parser -w a.cpp", files={"a.cpp": "template <class T\n"},
         stderr=warn("templete <...> isn't closed. [+1 a.cpp].")),
    dict(name="operator", args="kdefs-parser a.cpp", files={"a.cpp": OPERATOR}, stdout=one("after", OPERATOR, 2)),
    dict(name="operator symbols", args="kdefs-parser -s a.cpp", files={"a.cpp": OPERATOR}, kdefs=NONE,
         stdout=one("X", OPERATOR) + one("o", OPERATOR)),
    dict(name="operator declaration", args="kdefs-parser a.cpp",
         files={"a.cpp": "class A {\n\tA &operator=(const A &) = delete;\n\tvoid m() {}\n};\n"},
         stdout=rec("A", 1, "class A {") + rec("m", 3, "\tvoid m() {}")),
    dict(name="operator at the end", args="kdefs-parser -w a.cpp", files={"a.cpp": "int operator+\n"},
         stderr=warn("'{' doesn't exist after 'operator'. [+1 a.cpp].")),

    # macros
    dict(name="macro parameters and body", args="kdefs-parser -s a.cpp", kdefs=["g"],
         files={"a.cpp": "#define F(x, y) g(x) + h(y)\n#define O (z)\n"},
         stdout="".join(one(n, "#define F(x, y) g(x) + h(y)") for n in ["x", "y", "x", "h", "y"])
         + rec("O", 2, "#define O (z)") + rec("z", 2, "#define O (z)")),
    dict(name="macro that opens a block", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "#define BEGIN {\nint f() {}\n"}, stdout=rec("f", 2, "int f() {}"),
         stderr=warn("different level before and after #define macro. reseted. [+1 a.cpp].")),
    dict(name="directives skipped to the line end", args="kdefs-parser -s a.cpp", kdefs=NONE,
         files={"a.cpp": "#include <a.h>\n#pragma once x\n#error no y\n#line 3 z\nw\n"},
         stdout=rec("w", 5, "w")),
    dict(name="token pasting drops one token", args="kdefs-parser -s a.cpp", kdefs=NONE,
         files={"a.cpp": "x ## y z\n"}, stdout=rec("x", 1, "x ## y z") + rec("z", 1, "x ## y z")),

    # statement keywords outside functions
    dict(name="statements out of function", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "delete p;\ntry {\n}\ncatch (e) {\n}\nthrow X;\nreturn;\n#define R return\n"},
         stderr=warn("Out of function.   delete [+1 a.cpp]") + warn("Out of function.      try [+2 a.cpp]")
         + warn("Out of function.    catch [+4 a.cpp]") + warn("Out of function.    throw [+6 a.cpp]")
         + warn("Out of function.   return [+7 a.cpp]")),

    # traces
    dict(name="trace", args="kdefs-parser -s --debug a.cpp", kdefs=NONE,
         files={"a.cpp": "class A {\nvoid m(T x) {}\n};\ntemplate <class T> void f();\n"},
         stdout=rec("T", 2, "void m(T x) {}") + rec("x", 2, "void m(T x) {}")
         + rec("T", 4, "template <class T> void f();"),
         stderr="[0001]class\n[0001]{\n[0002]    void m(T x) {}\n[0002]    void m(T x) {}\n[0002]    {\n"
                "[0002]    }\n[0003]}\n[0004]    template <class T> void f();\n"),
]
