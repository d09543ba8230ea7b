# The Java parser: definitions, references and symbols, its warning and its
# limit.

from support.tags import NONE, record, warn


def recs(rows, image, path="a.java"):
    return "".join(record(n, l, path, image[l]) for n, l in rows)


def lines(src):
    return [None] + src.split("\n")


SRC = (
    "package org.example;\n"                                                      # 1
    "import java.util.List;\n"                                                    # 2
    "\n"                                                                          # 3
    "public abstract class Shape extends Base implements Drawable, Cloneable {\n"  # 4
    "    private int size = compute(3);\n"                                        # 5
    "    Shape() { init(); }\n"                                                   # 6
    "    public void draw(Graphics g) throws IOException, DrawError {\n"          # 7
    "        g.fill(size);\n"                                                     # 8
    "        List<String> l = new java.util.ArrayList<String>();\n"               # 9
    "        if (l instanceof Drawable) helper(l);\n"                             # 10
    "    }\n"                                                                     # 11
    "    abstract int area();\n"                                                  # 12
    "    static { setup(); }\n"                                                   # 13
    "}\n"                                                                         # 14
    "interface Drawable { void draw(Graphics g); }\n"                             # 15
)
IMG = lines(SRC)
KDEFS = ["Base", "Drawable", "compute", "init", "IOException", "fill", "ArrayList", "helper", "setup", "draw",
         "Graphics", "Shape", "area", "List", "String"]

DEFS = recs([("Shape", 4), ("draw", 7), ("area", 12), ("Drawable", 15), ("draw", 15)], IMG)

# Column-0 braces, which -b and -e would force in C, and a statement keyword
# at level 0: Java has no such rules.
BRACES = (
    "class B\n"
    "{\n"
    "    void m()\n"
    "{\n"
    "    }\n"
    "    void n() {}\n"
    "}\n"
    "if (x) {}\n"
)

NESTED = (
    "class Outer {\n"                           # 1
    "    class Inner {\n"                       # 2
    "        Inner() {}\n"                      # 3
    "        void a() {}\n"                     # 4
    "    }\n"                                   # 5
    "    Outer() {}\n"                          # 6
    "    void b() throws X;\n"                  # 7
    "    void c() { Runnable r = new Runnable() { public void run() {} }; }\n"  # 8
    "    Object o = new Object() { void hidden() {} };\n"                       # 9
    "    void shown()\n"                        # 10
    "        {}\n"                              # 11
    "}\n"                                       # 12
)

EDGES = (
    "class K {\n"                                                   # 1
    "    Class<?> c = flag ? int.class : Other.class;\n"            # 2
    "    Class<?> v = void.class;\n"                                # 3
    "    void m() { System.out.println(s); }\n"                     # 4
    "    widefp union goto const v; void arr() { f(Object[].class, n); }\n"  # 5
    "    void\n"                                                    # 6
    "    apart\n"                                                   # 7
    "      (int a) {}\n"                                            # 8
    "}\n"                                                           # 9
)

# Comments over many lines, with CRLF line ends, and records on the lines
# their "*/" closes; the file ends inside a comment.
COMMENTED = (
    "/**\r\n"                                          # 1
    " * Docs, a star * and a slash / apart.\r\n"      # 2
    " */ class A {\r\n"                                # 3
    "  /* one */ void m() {}  /*/ not closed by /* */\r\n"  # 4
    "  /*\n" + "   * a long one, past many blocks of the search\n" * 300 +  # 5-305
    "   */ void n() {}\n"                               # 306
    "  /* x *\n"                                        # 307
    "  / y */ void p() {}\n"                            # 308
    "}\n"                                               # 309
    "/* open"                                           # 310
)
COMMENTED_IMG = [None] + [line.rstrip("\r") for line in COMMENTED.split("\n")]


def nest(n):
    """n classes each directly inside the last, one per line."""
    return "".join("class C%d {\n" % i for i in range(n))


CASES = [
    # the three targets
    dict(name="definitions", args="kdefs-parser a.java", files={"a.java": SRC}, stdout=DEFS),
    dict(name="references", args="kdefs-parser -r a.java", files={"a.java": SRC}, kdefs=KDEFS,
         stdout=recs([("Base", 4), ("Drawable", 4), ("compute", 5), ("init", 6), ("IOException", 7), ("fill", 8),
                      ("ArrayList", 9), ("Drawable", 10), ("helper", 10), ("setup", 13)], IMG)),
    dict(name="references: nothing defined, nothing reported", args="kdefs-parser -r a.java",
         files={"a.java": SRC}, kdefs=NONE),
    dict(name="symbols whatever the database holds", args="kdefs-parser -s a.java", files={"a.java": SRC},
         kdefs=KDEFS,
         stdout=recs([("org", 1), ("example", 1), ("java", 2), ("util", 2), ("List", 2), ("size", 5),
                      ("Graphics", 7), ("g", 7), ("g", 8), ("size", 8), ("List", 9), ("String", 9), ("l", 9),
                      ("java", 9), ("util", 9), ("String", 9), ("l", 10), ("l", 10), ("Graphics", 15),
                      ("g", 15)], IMG)),
    dict(name="-r and -s: the last one wins", args="kdefs-parser -r -s a.java", files={"a.java": "a.b();\n"},
         kdefs=KDEFS, stdout=record("a", 1, "a.java", "a.b();")),
    dict(name="-n prints no record", args="kdefs-parser -n a.java", files={"a.java": SRC}),
    dict(name="-d -t -b -e change nothing, and no warning", args="kdefs-parser -d -t -b -e -w a.java",
         files={"a.java": BRACES},
         stdout=recs([("B", 1), ("m", 3), ("n", 6)], lines(BRACES))),
    dict(name="file that cannot be opened", args="kdefs-parser a.java nope.java", files={"a.java": "class A {}\n"},
         stdout=record("A", 1, "a.java", "class A {}"), stderr="kdefs-parser: 'nope.java' cannot open.\n",
         status=1),

    # --debug traces each record and each brace at its level, with -n too
    dict(name="debug trace", args="kdefs-parser --debug a.java",
         files={"a.java": "class D {\n  void m() { }\n}\n"},
         stdout=record("D", 1, "a.java", "class D {") + record("m", 2, "a.java", "  void m() { }"),
         stderr="[0001]class D {\n[0001]{\n[0002]      void m() { }\n[0002]    {\n[0002]    }\n[0003]}\n"),
    dict(name="debug trace with -n", args="kdefs-parser -n --debug a.java",
         files={"a.java": "class D {\n  void m() { }\n}\n"},
         stderr="[0001]class D {\n[0001]{\n[0002]      void m() { }\n[0002]    {\n[0002]    }\n[0003]}\n"),

    # -w
    dict(name="a '}' too many warns and leaves level 0", args="kdefs-parser -w a.java",
         files={"a.java": "class M {\n}\n}\nclass N { void k() {} }\n"},
         stdout=record("M", 1, "a.java", "class M {") + record("N", 4, "a.java", "class N { void k() {} }")
         + record("k", 4, "a.java", "class N { void k() {} }"),
         stderr=warn("missing left '{' (at 3).")),
    dict(name="without -w no warning", args="kdefs-parser a.java", files={"a.java": "}\n"}),
    dict(name="KDEFSWARNING turns warnings on", args="kdefs-parser a.java", files={"a.java": "}\n"},
         env={"KDEFSWARNING": "1"}, stderr=warn("missing left '{' (at 1).")),
    dict(name="open braces at the end are not reported", args="kdefs-parser -w a.java",
         files={"a.java": "class U { void u() {\n"}, stdout=record("U", 1, "a.java", "class U { void u() {")
         + record("u", 1, "a.java", "class U { void u() {")),

    # class bodies
    dict(name="records after comments: line numbers and images of the lines their ends are on",
         args="kdefs-parser a.java", files={"a.java": COMMENTED},
         stdout=recs([("A", 3), ("m", 4), ("n", 306), ("p", 308)], COMMENTED_IMG)),
    dict(name="nested classes, constructors, throws, anonymous bodies", args="kdefs-parser a.java",
         files={"a.java": NESTED},
         stdout=recs([("Outer", 1), ("Inner", 2), ("a", 4), ("b", 7), ("c", 8), ("shown", 10)], lines(NESTED))),
    dict(name="throws list ends at ';'", args="kdefs-parser -r a.java", files={"a.java": NESTED},
         kdefs=["X", "c", "run", "Object", "Runnable", "Inner"],
         stdout=recs([("X", 7), ("Runnable", 8), ("run", 8), ("Object", 9)], lines(NESTED))),
    dict(name="class literals, qualifiers, reserved words, name apart from '('", args="kdefs-parser a.java",
         files={"a.java": EDGES}, stdout=recs([("K", 1), ("m", 4), ("arr", 5), ("apart", 7)], lines(EDGES))),
    dict(name="class literals and reserved words under -s", args="kdefs-parser -s a.java",
         files={"a.java": EDGES}, kdefs=NONE,
         stdout=recs([("Class", 2), ("c", 2), ("flag", 2), ("Other", 2), ("Class", 3), ("v", 3), ("System", 4),
                      ("out", 4), ("s", 4), ("v", 5), ("Object", 5), ("n", 5), ("a", 8)], lines(EDGES))),
    dict(name="qualified call under -r", args="kdefs-parser -r a.java", files={"a.java": EDGES},
         kdefs=["println", "System", "out"], stdout=recs([("println", 4)], lines(EDGES))),

    # the class stack holds 99 class bodies besides the file level
    dict(name="99 nested class bodies", args="kdefs-parser a.java",
         files={"a.java": nest(99) + "void deep() {}\n" + "}\n" * 99 + "void top() {}\n"},
         stdout="".join(record("C%d" % i, i + 1, "a.java", "class C%d {" % i) for i in range(99))
         + record("deep", 100, "a.java", "void deep() {}") + record("top", 200, "a.java", "void top() {}")),
    dict(name="a 100th class body is fatal", args="kdefs-parser a.java b.java",
         files={"a.java": nest(100) + "void deep() {}\n", "b.java": "class B {}\n"},
         stdout="".join(record("C%d" % i, i + 1, "a.java", "class C%d {" % i) for i in range(100)),
         stderr="kdefs-parser: class stack over flow.[a.java]\n", status=1),
]
