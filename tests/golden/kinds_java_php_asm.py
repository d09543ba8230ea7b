# -x --kinds in Java, PHP and assembly: every definition with its kind, and
# beside them the names that declare nothing (locals, parameters, members of
# anonymous Java classes, numeric and local labels); then what -x -r and
# -x -s make of the names in the code once those definitions are in KDEFS.

from support.tags import record


def kinds(path, src, rows):
    """The --kinds records of (name, line, kind) rows."""
    lines = src.split("\n")
    return "".join("%-16s %4d %-16s %s %s\n" % (n, line, path, kind, lines[line - 1]) for n, line, kind in rows)


def recs(path, src, rows):
    lines = src.split("\n")
    return "".join(record(n, line, path, lines[line - 1]) for n, line in rows)


JAVA = (
    "package org.example.shapes;\n"                                            # 1
    "@interface Tag { Kind kind() default Kind.NONE; String NAME = \"t\"; }\n"  # 2
    "public class Box<T> extends Base implements Shape {\n"                    # 3
    "    private int a, b = max(1, 2), c[];\n"                                 # 4
    "    static final Map<String, List<T>> index = new HashMap<String, List<T>>(), spare;\n"  # 5
    "    String[] names; List<String>[] lists;\n"                              # 6
    "    Comparator<T> order = (x, y) -> x.compareTo(y), reverse;\n"           # 7
    "    Runnable r = new Runnable() { int hidden; public void run() { int loc = 1; } };\n"  # 8
    "    Box(int size) { int local = size; }\n"                                # 9
    "    <K, V> V lookup(Map<K, V> map, K key) { return map.get(key); }\n"    # 10
    "    static { int init = 0; }\n"                                           # 11
    "    enum Kind { NONE, SOME(3); final int weight; Kind() { this(0); } Kind(int w) { weight = w; } }\n"  # 12
    "    record Pair(int left, int right) { static int made; Pair {} }\n"      # 13
    "    long mask /* bits */ = 0; Foo // type\n bar;\n"                      # 14, 15
    "}\n"                                                                      # 16
    "interface Shape { int SIDES = 0; double area(); }\n"                      # 17
)

PHP = (
    "<?php\n"                                                                  # 1
    "namespace App\\Model;\n"                                                  # 2
    "define('LIMIT', 10);\n"                                                   # 3
    "const TOP = 1, NEXT = 2;\n"                                               # 4
    "$global = 1;\n"                                                           # 5
    "function helper($param) { $local = $param; return new class { public $anon; }; }\n"  # 6
    "class User extends Base {\n"                                              # 7
    "    const ROLE = 'u';\n"                                                  # 8
    "    public $name;\n"                                                      # 9
    "    private static $count = 0, $max;\n"                                   # 10
    "    var $legacy;\n"                                                       # 11
    "    protected ?int $age = null;\n"                                        # 12
    "    public function __construct(private string $email, readonly int $id, $plain) {}\n"  # 13
    "    function greet(User $other): string { $tmp = fn($z) => $z; return $this->name; }\n"  # 14
    "}\n"                                                                      # 15
    "interface Named { const SEP = '.'; function label(); }\n"                 # 16
    "trait Stamped { public $stamp; }\n"                                       # 17
    "enum Status { case Active; }\n"                                           # 18
)

ASM = (
    "#include <linux/linkage.h>\n"                                             # 1
    "#define FLAG 1\n"                                                         # 2
    "#define SHIFT(x) ((x) << 2)\n"                                            # 3
    ".set COUNT, 4\n"                                                          # 4
    "\t.equ LIMIT, 8\n"                                                        # 5
    "SIZE = COUNT * 2\n"                                                       # 6
    "\t.set noreorder\n"                                                       # 7
    "\t.macro SAVE reg\n"                                                      # 8
    "\t.endm\n"                                                                # 9
    "ENTRY(old_entry)\n"                                                       # 10
    "SYM_FUNC_START(copy)\n"                                                   # 11
    "SYM_CODE_START(entry_64)\n"                                               # 12
    "SYM_DATA_START(table)\n"                                                  # 13
    "loop:\tmovl $COUNT, %eax\n"                                               # 14
    "1:\tjne 1b\n"                                                             # 15
    ".Llocal:\n"                                                               # 16
    "  indented:\n"                                                            # 17
    "\tcmp SIZE, table\n"                                                      # 18
)

JAVA_USES = (
    "package a.b;\n"                                                           # 1
    "import a.b.Helper;\n"                                                     # 2
    "@Marker class User extends Base {\n"                                      # 3
    "    Helper helper = Helper.make();\n"                                     # 4
    "    List<Helper> all;\n"                                                  # 5
    "    void run(Helper h) { int n = h.count + all.size(); log(n); }\n"       # 6
    "}\n"                                                                      # 7
)
JAVA_DEFINED = ["a.b", "Marker", "User", "Base", "Helper", "helper", "all", "run", "count", "make"]

PHP_USES = (
    "<?php\n"                                                                  # 1
    "class Cart {\n"                                                           # 2
    "    const MAX = 3;\n"                                                     # 3
    "    public $items;\n"                                                     # 4
    "    private static $total;\n"                                             # 5
    "    function add(Item $i): Cart { $this->items[] = $i; self::$total += self::MAX; return $this; }\n"  # 6
    "    function peek($o, $key) { return $o->$key ?? static::$other; }\n"     # 7
    "}\n"                                                                      # 8
)
PHP_DEFINED = ["Cart", "MAX", "items", "total", "add", "peek", "Item", "key"]

ASM_USES = (
    "#include <asm/COUNT.h>\n"                                                 # 1
    ".set COUNT, 4\n"                                                          # 2
    "#ifdef COUNT\n"                                                           # 3
    "table:\t.long copy, 1f, 0x10, .Lcopy\n"                                   # 4
    "copy:\tmovl $COUNT, %eax\n"                                               # 5
    "\tSAVE eax\n"                                                             # 6
    "\tcall _copy\n"                                                           # 7
    "#define TWICE(copy) (copy + COUNT)\n"                                     # 8
)
ASM_DEFINED = ["COUNT", "table", "copy", "SAVE", "eax", "f", "x10", "Lcopy", "TWICE"]

CASES = [
    dict(name="Java: each kind, also before a comment; not locals, parameters, type arguments or members of "
         "anonymous classes",
         args="kdefs-parser -x --kinds Box.java", files={"Box.java": JAVA},
         stdout=kinds("Box.java", JAVA, [
             ("org.example.shapes", 1, "package"), ("Tag", 2, "interface"), ("kind", 2, "method"),
             ("NAME", 2, "field"), ("Box", 3, "class"), ("a", 4, "field"), ("b", 4, "field"), ("c", 4, "field"),
             ("index", 5, "field"), ("spare", 5, "field"), ("names", 6, "field"), ("lists", 6, "field"),
             ("order", 7, "field"), ("reverse", 7, "field"), ("r", 8, "field"), ("Box", 9, "method"),
             ("lookup", 10, "method"), ("Kind", 12, "enum"), ("NONE", 12, "enumerator"),
             ("SOME", 12, "enumerator"), ("weight", 12, "field"), ("Kind", 12, "method"), ("Kind", 12, "method"),
             ("Pair", 13, "record"), ("made", 13, "field"), ("Pair", 13, "method"), ("mask", 14, "field"),
             ("bar", 15, "field"), ("Shape", 17, "interface"), ("SIDES", 17, "field"), ("area", 17, "method")])),
    dict(name="PHP: each kind; not globals, locals, parameters or closures' parameters",
         args="kdefs-parser -x --kinds a.php", files={"a.php": PHP},
         stdout=kinds("a.php", PHP, [
             ("App\\Model", 2, "namespace"), ("LIMIT", 3, "constant"), ("TOP", 4, "constant"),
             ("NEXT", 4, "constant"), ("helper", 6, "function"), ("anon", 6, "property"), ("User", 7, "class"),
             ("ROLE", 8, "constant"), ("name", 9, "property"), ("count", 10, "property"), ("max", 10, "property"),
             ("legacy", 11, "property"), ("age", 12, "property"), ("__construct", 13, "method"),
             ("email", 13, "property"), ("id", 13, "property"), ("greet", 14, "method"), ("Named", 16, "interface"),
             ("SEP", 16, "constant"), ("label", 16, "method"), ("Stamped", 17, "trait"), ("stamp", 17, "property"),
             ("Status", 18, "enum"), ("Active", 18, "enumerator")])),
    dict(name="asm: each kind, #define without -d; not .set options, numeric, local or indented labels",
         args="kdefs-parser -x --kinds a.S", files={"a.S": ASM},
         stdout=kinds("a.S", ASM, [
             ("FLAG", 2, "macro"), ("SHIFT", 3, "macro"), ("COUNT", 4, "constant"), ("LIMIT", 5, "constant"),
             ("SIZE", 6, "constant"), ("SAVE", 8, "macro"), ("old_entry", 10, "function"), ("copy", 11, "function"),
             ("entry_64", 12, "label"), ("table", 13, "variable"), ("loop", 14, "label")])),
    dict(name="asm: an object-like #define stays a -d definition in the classic rules",
         args="kdefs-parser a.S", files={"a.S": ASM},
         stdout=recs("a.S", ASM, [("SHIFT", 3), ("old_entry", 10)])),
    # References: every name KDEFS defines, but where it is declared.
    dict(name="Java -x -r: types, qualifiers, annotations, field accesses and type arguments",
         args="kdefs-parser -x -r User.java", files={"User.java": JAVA_USES}, kdefs=JAVA_DEFINED,
         stdout=recs("User.java", JAVA_USES, [
             ("Helper", 2), ("Marker", 3), ("Base", 3), ("Helper", 4), ("Helper", 4), ("make", 4), ("Helper", 5),
             ("Helper", 6), ("count", 6), ("all", 6)])),
    dict(name="Java -x -s: the other names, none where one is declared",
         args="kdefs-parser -x -s User.java", files={"User.java": JAVA_USES}, kdefs=JAVA_DEFINED,
         stdout=recs("User.java", JAVA_USES, [
             ("a", 2), ("b", 2), ("List", 5), ("h", 6), ("n", 6), ("h", 6), ("size", 6), ("log", 6), ("n", 6)])),
    dict(name="PHP -x -r: properties through $this and ::, constants, type hints",
         args="kdefs-parser -x -r a.php", files={"a.php": PHP_USES}, kdefs=PHP_DEFINED,
         stdout=recs("a.php", PHP_USES, [("Item", 6), ("Cart", 6), ("items", 6), ("total", 6), ("MAX", 6)])),
    dict(name="PHP -x -s: no property where it is declared; $o->$key is a variable",
         args="kdefs-parser -x -s a.php", files={"a.php": PHP_USES}, kdefs=PHP_DEFINED,
         stdout=recs("a.php", PHP_USES, [
             ("public", 4), ("private", 5), ("i", 6), ("i", 6), ("self", 6), ("self", 6), ("o", 7), ("key", 7),
             ("o", 7), ("key", 7), ("other", 7)])),
    dict(name="PHP classic -s of the same: declared properties are symbols",
         args="kdefs-parser -s a.php", files={"a.php": PHP_USES}, kdefs=PHP_DEFINED,
         stdout=recs("a.php", PHP_USES, [
             ("public", 4), ("items", 4), ("private", 5), ("total", 5), ("i", 6), ("i", 6), ("self", 6),
             ("total", 6), ("self", 6), ("o", 7), ("key", 7), ("o", 7), ("key", 7), ("other", 7)])),
    dict(name="asm -x -r: every operand KDEFS defines; not #include, 1f, 0x10, .L, %reg or a macro's parameters",
         args="kdefs-parser -x -r a.S", files={"a.S": ASM_USES}, kdefs=ASM_DEFINED,
         stdout=recs("a.S", ASM_USES, [("COUNT", 3), ("copy", 4), ("COUNT", 5), ("SAVE", 6), ("eax", 6),
                                       ("copy", 7), ("COUNT", 8)])),
]
