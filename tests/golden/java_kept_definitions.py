# The Java parser where a plain reading of its rules loses definitions: a
# non-name after class, the "=" of a comparison, annotations, deep nesting.

from support.tags import NONE, record


def recs(rows, src, path="a.java"):
    image = [None] + src.split("\n")
    return "".join(record(n, l, path, image[l]) for n, l in rows)


ARRAY_CLASS = (
    "class K {\n"                                     # 1
    "    Class<?>[] cs = { int[].class };\n"          # 2
    "    Class<?> c = String[] .class;\n"             # 3
    "    void after() {}\n"                           # 4
    "}\n"                                             # 5
    "class L { void m() {} }\n"                       # 6
)

COMPARISONS = (
    "class C {\n"                                              # 1
    "    boolean eq(int a, int b) { if (a == b) {} }\n"        # 2
    "    void n1() {}\n"                                       # 3
    "    boolean ne(int a, int b) { if (a != b) {} }\n"        # 4
    "    void n2() {}\n"                                       # 5
    "    boolean le(int a, int b) { while (a <= b) {} }\n"     # 6
    "    void n3() {}\n"                                       # 7
    "    boolean ge(int a, int b) { while (a >= b) {} }\n"     # 8
    "    void n4() {}\n"                                       # 9
    "    List<List<T>> l = make();\n"                          # 10
    "}\n"                                                      # 11
)

ANNOTATIONS = (
    "@SuppressWarnings(\"unchecked\")\n"                            # 1
    "public class T {\n"                                            # 2
    "    @Test(expected = X.class)\n"                               # 3
    "    public void fails() {}\n"                                  # 4
    "    @java.lang.Deprecated(since = \"9\", forRemoval = true)\n"  # 5
    "    void old() {}\n"                                           # 6
    "    @Target({ElementType.METHOD, ElementType.TYPE}) @Override\n"  # 7
    "    public String toString() { @SuppressWarnings(\"x\") int y = 0; return \"\"; }\n"  # 8
    "    public @interface Tag { String value() default \"\"; }\n"  # 9
    "}\n"                                                           # 10
)

DEPTH = 70000
DEEP = "class D {\n" + "{" * DEPTH + "\n" + "}" * DEPTH + "\nvoid m() {}\n}\n"

CASES = [
    dict(name="a non-name after class is handed back", args="kdefs-parser -w a.java",
         files={"a.java": ARRAY_CLASS},
         stdout=recs([("K", 1), ("after", 4), ("L", 6), ("m", 6)], ARRAY_CLASS)),
    dict(name="the '=' of a comparison assigns nothing", args="kdefs-parser a.java",
         files={"a.java": COMPARISONS},
         stdout=recs([("C", 1), ("eq", 2), ("n1", 3), ("ne", 4), ("n2", 5), ("le", 6), ("n3", 7), ("ge", 8),
                      ("n4", 9)], COMPARISONS)),
    dict(name="a field initialiser after '>>' still assigns", args="kdefs-parser -r a.java",
         files={"a.java": COMPARISONS}, kdefs=["make"], stdout=recs([("make", 10)], COMPARISONS)),
    dict(name="annotations are never methods", args="kdefs-parser a.java", files={"a.java": ANNOTATIONS},
         stdout=recs([("T", 2), ("fails", 4), ("old", 6), ("toString", 8), ("Tag", 9), ("value", 9)],
                     ANNOTATIONS)),
    dict(name="annotation names and arguments are symbols", args="kdefs-parser -s a.java",
         files={"a.java": ANNOTATIONS}, kdefs=NONE,
         stdout=recs([("SuppressWarnings", 1), ("Test", 3), ("expected", 3), ("X", 3), ("java", 5), ("lang", 5),
                      ("Deprecated", 5), ("since", 5), ("forRemoval", 5), ("Target", 7), ("ElementType", 7),
                      ("METHOD", 7), ("ElementType", 7), ("TYPE", 7), ("Override", 7), ("String", 8),
                      ("SuppressWarnings", 8), ("y", 8), ("String", 9)], ANNOTATIONS)),
    dict(name="annotations are not calls", args="kdefs-parser -r a.java", files={"a.java": ANNOTATIONS},
         kdefs=["SuppressWarnings", "Test", "X", "Deprecated", "Target", "Override"]),
    dict(name="block levels deeper than any small integer", args="kdefs-parser a.java",
         files={"a.java": DEEP}, stdout=recs([("D", 1), ("m", 4)], DEEP)),
]
