# The C++ parser's braces, class bodies and namespace blocks: -b, -e, the
# class stack and its limit, namespaces and their warnings, the end of file.

from support.tags import NONE, record, warn


def rec(name, line, image, path="a.cpp"):
    return record(name, line, path, image)


NESTED = (
    "class A {\n"     # 1
    "class B {\n"     # 2
    "}\n"             # 3
    "void f() {}\n"   # 4
    "};\n"            # 5
    "void g() {}\n"   # 6
)

BEGIN = (
    "int f() {\n"     # 1
    "\t{\n"           # 2
    "{\n"             # 3
    "}\n"             # 4
    "int g() {}\n"    # 5
)


def classes(n):
    return "".join("class K%d {\n" % i for i in range(1, n + 1))


def class_recs(n):
    return "".join(rec("K%d" % i, i, "class K%d {" % i) for i in range(1, n + 1))


CASES = [
    # -e and -b
    dict(name="-e pops only the innermost class", args="kdefs-parser -e -w a.cpp", files={"a.cpp": NESTED},
         stdout=rec("A", 1, "class A {") + rec("B", 2, "class B {") + rec("g", 6, "void g() {}"),
         stderr=warn("forced level 0 block end by '}' at column 0 [+3 a.cpp].")
         + warn("missing left '{' [+5 a.cpp].")),
    dict(name="without -e", args="kdefs-parser -w a.cpp", files={"a.cpp": NESTED},
         stdout=rec("A", 1, "class A {") + rec("B", 2, "class B {") + rec("f", 4, "void f() {}")
         + rec("g", 6, "void g() {}")),
    dict(name="-b", args="kdefs-parser -b -w a.cpp", files={"a.cpp": BEGIN},
         stdout=rec("f", 1, "int f() {") + rec("g", 5, "int g() {}"),
         stderr=warn("forced level 1 block start by '{' at column 0 [+3 a.cpp].")),
    dict(name="-b at level 0 is quiet", args="kdefs-parser -b -w a.cpp", files={"a.cpp": "int f()\n{\n}\n"},
         stdout=rec("f", 1, "int f()")),
    dict(name="without -b", args="kdefs-parser -w a.cpp", files={"a.cpp": BEGIN}, stdout=rec("f", 1, "int f() {"),
         stderr=warn("{} block unmatched. (last at level 2.)[+5 a.cpp]")),
    dict(name="braces traced", args="kdefs-parser --debug a.cpp", files={"a.cpp": "{\n{\n}\n}\n"},
         stderr="[0001]{\n[0002]    {\n[0003]    }\n[0004]}\n"),

    # the class stack
    dict(name="99 nested classes", args="kdefs-parser a.cpp",
         files={"a.cpp": classes(99) + "void m() {}\n"},
         stdout=class_recs(99) + rec("m", 100, "void m() {}")),
    dict(name="100 nested classes overflow", args="kdefs-parser a.cpp b.cpp",
         files={"a.cpp": classes(100) + "void m() {}\n", "b.cpp": "int f() {}\n"},
         stdout=class_recs(100), stderr="kdefs-parser: class stack over flow.[a.cpp]\n", status=1),
    dict(name="closed classes leave the stack", args="kdefs-parser a.cpp",
         files={"a.cpp": ("class K {\n};\n" * 150) + "class L { void m() {} };\n"},
         stdout="".join(rec("K", 2 * i + 1, "class K {") for i in range(150))
         + rec("L", 301, "class L { void m() {} };") + rec("m", 301, "class L { void m() {} };")),

    # namespaces
    dict(name="namespace", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "namespace N {\nint f() {}\nclass C {\nvoid m() {}\n};\n}\nint g() {}\n"},
         stdout=rec("N", 1, "namespace N {") + rec("f", 2, "int f() {}") + rec("C", 3, "class C {")
         + rec("m", 4, "void m() {}") + rec("g", 7, "int g() {}")),
    dict(name="nested and unnamed namespaces", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "namespace {\nnamespace M\n{\nint f() {}\n}\n}\n}\n"},
         stdout=rec("M", 2, "namespace M") + rec("f", 4, "int f() {}"),
         stderr=warn("missing left '{' [+7 a.cpp].")),
    dict(name="namespace without a block", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "namespace N;\nint f() {}\n"},
         stdout=rec("N", 1, "namespace N;") + rec("f", 2, "int f() {}"),
         stderr=warn("missing namespace block. [+1 a.cpp](0x3b).")),
    dict(name="namespace at the end of input", args="kdefs-parser -w a.cpp", files={"a.cpp": "namespace N\n"},
         stdout=rec("N", 1, "namespace N"), stderr=warn("missing namespace block. [+1 a.cpp](0xffffffff).")),
    dict(name="namespace names are no references", args="kdefs-parser -r a.cpp", kdefs=["N"],
         files={"a.cpp": "namespace N {\n}\n"}),

    # end of file
    dict(name="unmatched braces and groups", args="kdefs-parser -w a.cpp b.cpp",
         files={"a.cpp": "#if X\nint f() {\n", "b.cpp": "}\n"},
         stdout=rec("f", 2, "int f() {"),
         stderr=warn("{} block unmatched. (last at level 1.)[+2 a.cpp]")
         + warn("#if block unmatched. (last at level 1.)[+2 a.cpp]") + warn("missing left '{' [+1 b.cpp].")),
    dict(name="deep nesting", args="kdefs-parser -w a.cpp",
         files={"a.cpp": "{" * 70000 + "\n" + "}" * 70000 + "\nint f() {}\n"}, stdout=rec("f", 3, "int f() {}")),
]
