# -x, --extended: the definitions the classic rules leave out, construct by
# construct in C, C++ and Java, each beside the classic output of the same
# source (which -x must not change elsewhere); and how references and
# symbols follow the new definitions.

from support.tags import record


def recs(path, src, names):
    """The records of (name, line) pairs, with the lines' images."""
    lines = src.split("\n")
    return "".join(record(n, line, path, lines[line - 1]) for n, line in names)


# (what, file, source, classic definitions, definitions under -x)
DEFINITIONS = [
    ("C: struct, union and enum tags with a body", "a.c",
     "struct s { int a; };\nstruct s *p;\nunion u\n{\n    int x;\n};\nenum e { E1 };\nenum e v;\n"
     "struct { int anon; } var;\nint f(struct s *q) { return 0; }\n",
     [("f", 10)], [("s", 1), ("a", 1), ("p", 2), ("u", 3), ("x", 5), ("e", 7), ("E1", 7), ("v", 8), ("anon", 9),
                   ("var", 9), ("f", 10)]),
    ("C: a tag in a typedef", "a.c", "typedef struct t { int b; } t_t;\n", [], [("t", 1), ("b", 1), ("t_t", 1)]),
    ("C++: struct and union names and their methods", "a.cpp",
     "struct S {\n    void m() {}\n};\nunion U { int i; };\nstruct fwd;\nstruct fwd *p;\n",
     [], [("S", 1), ("m", 2), ("U", 4), ("i", 4), ("p", 6)]),
    ("C++: constructors and destructors in and out of their class", "a.cpp",
     "class K {\n    K() {}\n    ~K() {}\n};\nK::K(int) {}\nK::~K() {}\n",
     [("K", 1), ("K", 5), ("K", 6)], [("K", 1), ("K", 2), ("~K", 3), ("K", 5), ("~K", 6)]),
    ("C++: operator functions", "a.cpp",
     "struct S {\n    bool operator==(const S &o) const { return true; }\n    int operator()(int x) { return x; }\n"
     "    operator bool() const { return false; }\n    void *operator new(size_t n) { return 0; }\n"
     "    S &operator<<=(int) { return *this; }\n    bool operator!=(const S &) const;\n};\n"
     "bool operator<(const S &a, const S &b) { return false; }\n",
     [], [("S", 1), ("operator==", 2), ("operator()", 3), ("operator_bool", 4), ("operator_new", 5),
          ("operator<<=", 6), ("operator<", 9)]),
    ("C++: nested namespaces", "a.cpp", "namespace a::b {\nint f() { return 0; }\n}\nnamespace c::inline d {\n}\n",
     [("a", 1), ("c", 4)], [("a", 1), ("b", 1), ("f", 2), ("c", 4), ("d", 4)]),
    ("C++: class names behind attributes, alignas and export macros", "a.cpp",
     "class [[nodiscard]] A {};\nclass alignas(16) B {};\nclass EXPORT_API C : public B {};\n"
     "class __declspec(dllexport) D final {};\nstruct [[deprecated(\"no\")]] E {};\n",
     [("nodiscard", 1), ("alignas", 2), ("EXPORT_API", 3), ("__declspec", 4)],
     [("A", 1), ("B", 2), ("C", 3), ("D", 4), ("E", 5)]),
    ("C++: enum names", "a.cpp", "enum E { X };\nenum class F : int { P };\nenum struct G { Q };\nenum E e;\n",
     [("F", 2)], [("E", 1), ("X", 1), ("F", 2), ("P", 2), ("G", 3), ("Q", 3), ("e", 4)]),
    ("C++: functions in extern \"C\" blocks", "a.cpp",
     "extern \"C\" {\nint cf(void) { return 0; }\n}\nextern \"C\" int decl(void);\nint after() { return 1; }\n",
     [("after", 5)], [("cf", 2), ("after", 5)]),
    ("C++: a comparison in template arguments", "a.cpp",
     "template <bool B = (1 < 2)> void g() {}\ntemplate <bool B = i < 10> void h() {}\n"
     "template <typename T = std::vector<int>> void k() {}\n",
     [("k", 3)], [("g", 1), ("h", 2), ("k", 3)]),
    ("C++: raw string literals", "a.cpp",
     "const char *s = R\"(a\"b)\"; void after() {}\nconst char *t = u8R\"x(\n) \" still in\n)x\"; int later() {}\n",
     [("later", 4)], [("s", 1), ("after", 1), ("t", 2), ("later", 4)]),
    ("C++: attributes and specifiers before a function", "a.cpp",
     "[[deprecated(\"x\")]] void old_api() {}\n__declspec(dllexport) void exported() {}\n"
     "__attribute__((unused)) static void quiet() {}\n",
     [("deprecated", 1), ("__declspec", 2), ("quiet", 3)], [("old_api", 1), ("exported", 2), ("quiet", 3)]),
    ("Java: constructors", "A.java",
     "class A {\n    A() {}\n    A(int x) { this(); }\n    void m() { new A(); }\n}\n",
     [("A", 1), ("m", 4)], [("A", 1), ("A", 2), ("A", 3), ("m", 4)]),
    ("Java: enums, their constants and methods", "E.java",
     "enum Color implements I {\n    RED(1, find(\"r\")), GREEN { void inner() {} },\n    @Deprecated BLUE;\n"
     "    Color() { this(0); }\n    int value() { return v; }\n}\nenum Top { ONE, TWO }\n",
     [], [("Color", 1), ("RED", 2), ("GREEN", 2), ("BLUE", 3), ("Color", 4), ("value", 5), ("Top", 7), ("ONE", 7),
          ("TWO", 7)]),
    ("Java: records, compact constructors and methods", "R.java",
     "record Point(int x, int y) implements Comparable<Point> {\n    Point {\n        check(x);\n    }\n"
     "    static Point origin() { return new Point(0, 0); }\n}\nrecord Pair<L, R>(L left, R right) {}\n"
     "class U {\n    Object record = null;\n    void n() { record.toString(); }\n}\n",
     [("Point", 1), ("U", 8), ("n", 10)],
     [("Point", 1), ("Point", 2), ("origin", 5), ("Pair", 7), ("U", 8), ("record", 9), ("n", 10)]),
]

CASES = [
    dict(name=f"{what}{' (-x)' if x else ''}", args=["kdefs-parser", *(["-x"] if x else []), path],
         files={path: src}, stdout=recs(path, src, x_names if x else classic))
    for what, path, src, classic, x_names in DEFINITIONS for x in (False, True)
] + [
    # A KDEFS made from -x definitions: calls of the new names are references,
    # and the new definitions are no longer symbols.
    dict(name="C++ references to -x definitions", args="kdefs-parser -x -r a.cpp", kdefs=["S", "~S", "helper"],
         files={"a.cpp": "struct S { void m(); };\nvoid f() {\n    S s;\n    helper(S());\n}\n"},
         stdout=record("S", 3, "a.cpp", "    S s;") + record("helper", 4, "a.cpp", "    helper(S());")
         + record("S", 4, "a.cpp", "    helper(S());")),
    # Members and enumerators are definitions: where they are defined they
    # are neither references nor symbols.
    dict(name="C++ symbols under -x", args="kdefs-parser -x -s a.cpp", kdefs=["S"],
         files={"a.cpp": "struct S { int v; };\nenum E { X };\n"}, stdout=""),
    dict(name="classic symbols of the same", args="kdefs-parser -s a.cpp", kdefs=["S"],
         files={"a.cpp": "struct S { int v; };\nenum E { X };\n"},
         stdout=record("S", 1, "a.cpp", "struct S { int v; };") + record("v", 1, "a.cpp", "struct S { int v; };")
         + record("E", 2, "a.cpp", "enum E { X };") + record("X", 2, "a.cpp", "enum E { X };")),
    dict(name="Java enum constants are not symbols under -x", args="kdefs-parser -x -s E.java", kdefs=[],
         files={"E.java": "enum E { A(x), B }\n"}, stdout=record("x", 1, "E.java", "enum E { A(x), B }")),
    dict(name="Java calls in enum arguments are references under -x", args="kdefs-parser -x -r E.java",
         kdefs=["find", "A"], files={"E.java": "enum E { A(find(1)), B }\n"},
         stdout=record("find", 1, "E.java", "enum E { A(find(1)), B }")),
    dict(name="C tags with a body are not symbols under -x", args="kdefs-parser -x -s a.c", kdefs=[],
         files={"a.c": "struct s { int a; };\nstruct s *p;\n"}, stdout=record("s", 2, "a.c", "struct s *p;")),
    # "record" that begins no record is a name like any other; under -x the
    # type after instanceof, which KDEFS lacks, is a symbol too.
    *[dict(name=f"Java record as a name before a word{' (-x)' if x else ''}",
           args=["kdefs-parser", *(["-x"] if x else []), "-s", "U.java"], kdefs=[],
           files={"U.java": "class U {\n    boolean b(Object record) { return record instanceof U; }\n}\n"},
           stdout="".join(record(n, 2, "U.java", "    boolean b(Object record) { return record instanceof U; }")
                          for n in ["Object", "record", "record"] + (["U"] if x else [])))
      for x in (False, True)],
    dict(name="long option", args="kdefs-parser --extended a.c", files={"a.c": "struct s { int a; };\n"},
         stdout=record("s", 1, "a.c", "struct s { int a; };") + record("a", 1, "a.c", "struct s { int a; };")),
]

CASES += [
    # A macro call without ";" as the last thing of a body: the body closes,
    # so the class stack does not grow with every such struct.
    dict(name="struct bodies ending in a macro call", args=["kdefs-parser", "-x", "a.cpp"],
         files={"a.cpp": "".join("struct t%d { TAG() };\n" % i for i in range(120)) + "int after() { return 0; }\n"},
         stdout="".join(record("t%d" % i, i + 1, "a.cpp", "struct t%d { TAG() };" % i) for i in range(120))
         + record("after", 121, "a.cpp", "int after() { return 0; }")),
    dict(name="a struct opened in a macro's line closes with it", args=["kdefs-parser", "-x", "a.cpp"],
         files={"a.cpp": "".join("#define M%d struct s%d {\n" % (i, i) for i in range(120))
                + "struct K {\n    void m() {}\n};\n"},
         stdout="".join(record("M%d" % i, i + 1, "a.cpp", "#define M%d struct s%d {" % (i, i)) for i in range(120))
         + record("K", 121, "a.cpp", "struct K {") + record("m", 122, "a.cpp", "    void m() {}")),
]
