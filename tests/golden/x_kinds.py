# -x on C and C++: every name a file defines, with its kind (--kinds), and
# what is no definition; then references and symbols, where every name that
# is not defined at that place is a use.

from support.tags import record


def kinds(path, src, rows):
    """The --kinds records of (name, line, kind) rows."""
    lines = src.split("\n")
    return "".join(record(n, l, path, k + " " + lines[l - 1]) for n, l, k in rows)


def uses(path, src, rows):
    lines = src.split("\n")
    return "".join(record(n, l, path, lines[l - 1]) for n, l in rows)


C_SRC = (
    "#define LIMIT 10\n"                                            # 1
    "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n"                   # 2
    "#undef LIMIT\n"                                                # 3
    "typedef unsigned long ulong_t;\n"                              # 4
    "typedef int (*handler_t)(int sig);\n"                          # 5
    "typedef char name_t[16], *name_p;\n"                           # 6
    "struct node {\n"                                               # 7
    "\tint value, flags : 3;\n"                                     # 8
    "\tstruct node *next;\n"                                        # 9
    "\tunion { long l; void *p; };\n"                               # 10
    "\tvoid (*cb)(struct node *);\n"                                # 11
    "};\n"                                                          # 12
    "enum color { RED = 1, GREEN __attribute__((deprecated)),\n"    # 13
    "#ifdef WITH_BLUE\n"                                            # 14
    "\tBLUE,\n"                                                     # 15
    "#endif\n"                                                      # 16
    "};\n"                                                          # 17
    "typedef enum { ON, OFF } state_t;\n"                           # 18
    "int a, *b, c[3];\n"                                            # 19
    "static const char *names[] = { \"x\", \"y\" };\n"              # 20
    "struct node head = { .value = 1 };\n"                          # 21
    "u64 jiffies_64 __cacheline_aligned_in_smp = INITIAL_JIFFIES;\n"  # 22
    "extern int elsewhere;\n"                                       # 23
    "int prototype(int);\n"                                         # 24
    "DEFINE_PER_CPU(int, per_cpu_var);\n"                           # 25
    "static int add(int x, int y)\n"                                # 26
    "{\n"                                                           # 27
    "\tint local = x;\n"                                            # 28
    "\tstruct pair { int first; } p;\n"                             # 29
    "\ttypedef int count_t;\n"                                      # 30
    "\treturn local + y;\n"                                         # 31
    "}\n"                                                           # 32
    "#if 0\n"                                                       # 33
    "int dead(void) { return 0; }\n"                                # 34
    "#endif\n"                                                      # 35
)

C_DEFS = [("LIMIT", 1, "macro"), ("MAX", 2, "macro"), ("ulong_t", 4, "type"), ("handler_t", 5, "type"),
          ("name_t", 6, "type"), ("name_p", 6, "type"), ("node", 7, "struct"), ("value", 8, "member"),
          ("flags", 8, "member"), ("next", 9, "member"), ("l", 10, "member"), ("p", 10, "member"),
          ("cb", 11, "member"), ("color", 13, "enum"), ("RED", 13, "enumerator"), ("GREEN", 13, "enumerator"),
          ("BLUE", 15, "enumerator"), ("ON", 18, "enumerator"), ("OFF", 18, "enumerator"), ("state_t", 18, "type"),
          ("a", 19, "variable"), ("b", 19, "variable"), ("c", 19, "variable"), ("names", 20, "variable"),
          ("head", 21, "variable"), ("jiffies_64", 22, "variable"), ("add", 26, "function"),
          ("pair", 29, "struct"), ("first", 29, "member"), ("count_t", 30, "type")]

CPP_SRC = (
    "namespace outer::inner {\n"                                    # 1
    "template <class P0, int N = 3>\n"                              # 2
    "class Box : public Base<P0> {\n"                               # 3
    "public:\n"                                                     # 4
    "    Box() : size_(N) {}\n"                                     # 5
    "    ~Box();\n"                                                 # 6
    "    bool operator==(const Box &o) const { return true; }\n"    # 7
    "    void resize(int n);\n"                                     # 8
    "    static const int limit = 8;\n"                             # 9
    "    using value_type = P0;\n"                                  # 10
    "    typedef P0 *pointer;\n"                                    # 11
    "    enum class mode : char { fast, safe, };\n"                 # 12
    "    static_assert(N > 0, \"empty\");\n"                        # 13
    "    friend class Inspector;\n"                                 # 14
    "    using Base<P0>::get;\n"                                    # 15
    "private:\n"                                                    # 16
    "    int size_ = 0, *data_;\n"                                  # 17
    "    union { int i; float f; } u_;\n"                           # 18
    "};\n"                                                          # 19
    "template <class P0, int N> Box<P0, N>::~Box() {}\n"            # 20
    "int Registry::count = 0;\n"                                    # 21
    "void free_function() {}\n"                                     # 22
    "using namespace std;\n"                                        # 23
    "using std::string;\n"                                          # 24
    "using Alias = std::vector<int>;\n"                             # 25
    "extern \"C\" int c_function(void);\n"                          # 26
    "std::string greeting(\"hi\"), repeat(3, 'x');\n"               # 27
    "const widget minus(-1);\n"                                     # 28
    "widget make(int n), pair(first, second);\n"                    # 29
    "}\n"                                                           # 30
)

CPP_DEFS = [("outer", 1, "namespace"), ("inner", 1, "namespace"), ("Box", 3, "class"), ("Box", 5, "method"),
            ("operator==", 7, "method"), ("limit", 9, "member"), ("value_type", 10, "type"), ("pointer", 11, "type"),
            ("mode", 12, "enum"), ("fast", 12, "enumerator"), ("safe", 12, "enumerator"), ("size_", 17, "member"),
            ("data_", 17, "member"), ("i", 18, "member"), ("f", 18, "member"), ("u_", 18, "member"),
            ("~Box", 20, "method"), ("count", 21, "member"), ("free_function", 22, "function"),
            ("Alias", 25, "type"), ("greeting", 27, "variable"), ("repeat", 27, "variable"),
            ("minus", 28, "variable")]

YACC_SRC = (
    "%{\n"                      # 1
    "static int depth;\n"       # 2
    "%}\n"                      # 3
    "%union { int ival; }\n"    # 4
    "%%\n"                      # 5
    "expr: NUM { depth++; };\n"  # 6
    "%%\n"                      # 7
    "int main(void) { return yyparse(); }\n"  # 8
)

# Branches: one whose braces differ from the first's is passed over, so
# that the body after it is read as one; an assembler's branch is no C.
COND_SRC = (
    "#ifdef NEW_API\n"                  # 1
    "int open_dev(int flags) {\n"       # 2
    "#else\n"                           # 3
    "int open_dev(void) {\n"            # 4
    "#endif\n"                          # 5
    "\treturn 0;\n"                     # 6
    "}\n"                               # 7
    "#ifdef __ASSEMBLY__\n"             # 8
    ".macro save_regs tmp, reg1\n"      # 9
    "\tmrs \\tmp, ttbr1_el1, reg1\n"    # 10
    "#else\n"                           # 11
    "#define SAVE_REGS 1\n"             # 12
    "int after;\n"                      # 13
    "#endif\n"                          # 14
)

CASES = [
    dict(name="C definitions and their kinds", args="kdefs-parser -x --kinds a.c", files={"a.c": C_SRC},
         stdout=kinds("a.c", C_SRC, C_DEFS)),
    dict(name="C++ definitions and their kinds", args="kdefs-parser -x --kinds a.cpp", files={"a.cpp": CPP_SRC},
         stdout=kinds("a.cpp", CPP_SRC, CPP_DEFS)),
    dict(name="yacc definitions and their kinds", args="kdefs-parser -x --kinds a.y", files={"a.y": YACC_SRC},
         stdout=kinds("a.y", YACC_SRC, [("depth", 2, "variable"), ("YYSTYPE", 4, "type"), ("ival", 4, "member"),
                                        ("yyparse", 5, "function"), ("main", 8, "function")])),
    dict(name="conditional branches", args="kdefs-parser -x --kinds a.h", files={"a.h": COND_SRC},
         stdout=kinds("a.h", COND_SRC, [("open_dev", 2, "function"), ("SAVE_REGS", 12, "macro"),
                                        ("after", 13, "variable")])),
    # -d and -t change nothing under -x.
    dict(name="-d and -t under -x", args="kdefs-parser -x -d -t --kinds a.c", files={"a.c": C_SRC},
         stdout=kinds("a.c", C_SRC, C_DEFS)),
]

REF_SRC = (
    "#define NEXT(p) ((p)->next)\n"                                 # 1
    "struct task { int pid; struct task *next; };\n"                # 2
    "union val { int i; };\n"                                       # 3
    "enum state { IDLE };\n"                                        # 4
    "static int count(struct task *t, union val v, enum state s)\n"  # 5
    "{\n"                                                           # 6
    "\tint n = sizeof(struct task) + t->pid + v.i;\n"               # 7
    "\treturn n + (int)(long)NEXT(t) + (s == IDLE) + nullptr_t;\n"  # 8
    "}\n"                                                           # 9
)
REF_DEFS = ["NEXT", "task", "pid", "next", "val", "i", "state", "IDLE", "count"]

CPP_REF_SRC = (
    "class Shape { public: virtual int area() const; };\n"              # 1
    "class Square : public Shape { int side; };\n"                      # 2
    "Shape *make(int side) { return new Square(); }\n"                  # 3
    "int use(const Shape &s) { return static_cast<const Square &>(s).area() + nullptr; }\n"  # 4
)
CPP_REF_DEFS = ["Shape", "Square", "side", "make", "use", "area"]

CASES += [
    dict(name="C references after struct, union, enum, sizeof, -> and . and in macro bodies",
         args="kdefs-parser -x -r a.c", files={"a.c": REF_SRC}, kdefs=REF_DEFS,
         stdout=uses("a.c", REF_SRC, [("next", 1), ("task", 2), ("task", 5), ("val", 5), ("state", 5), ("task", 7),
                                      ("pid", 7), ("i", 7), ("NEXT", 8), ("IDLE", 8)])),
    dict(name="C symbols: the other names, once each",
         args="kdefs-parser -x -s a.c", files={"a.c": REF_SRC}, kdefs=REF_DEFS,
         stdout=uses("a.c", REF_SRC, [("p", 1), ("p", 1), ("t", 5), ("v", 5), ("s", 5), ("n", 7), ("t", 7),
                                      ("v", 7), ("n", 8), ("t", 8), ("s", 8), ("nullptr_t", 8)])),
    dict(name="C++ references after class, new, casts and as base classes",
         args="kdefs-parser -x -r a.cpp", files={"a.cpp": CPP_REF_SRC}, kdefs=CPP_REF_DEFS,
         stdout=uses("a.cpp", CPP_REF_SRC, [("area", 1), ("Shape", 2), ("Shape", 3), ("side", 3), ("Square", 3),
                                            ("Shape", 4), ("Square", 4), ("area", 4)])),
    dict(name="C++ symbols: keywords are no names",
         args="kdefs-parser -x -s a.cpp", files={"a.cpp": CPP_REF_SRC}, kdefs=CPP_REF_DEFS,
         stdout=uses("a.cpp", CPP_REF_SRC, [("s", 4), ("s", 4)])),
]
