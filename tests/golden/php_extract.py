# PHP tag extraction: definitions, references and symbols, the lookahead
# patterns, and what a broken or unfinished pattern leaves.

from support.tags import NONE, record


def recs(src, *rows, path="a.php"):
    images = [None] + src.split("\n")
    return "".join(record(n, l, path, images[l]) for n, l in rows)


def case(name, args, src, *rows, **kw):
    return dict(name=name, args="kdefs-parser %s a.php" % args, files={"a.php": src},
                stdout=recs(src, *rows), **kw)


SRC = (
    "<?php\n"                                               # 1
    "function foo() { }\n"                                  # 2
    "class Bar { }\n"                                       # 3
    "function &ref() {}\n"                                  # 4
    "define('MAX_SIZE', 10);\n"                             # 5
    "define(\"A$b\", 1);\n"                                 # 6
    "$x = new Foo();\n"                                     # 7
    "$this->name = compute();\n"                            # 8
    "echo $_GET['id'], $_get['id'];\n"                      # 9
    "echo \"hello $name\";\n"                               # 10
    "echo $$var;\n"                                         # 11
    "CFunction old1() {} old_function old2 {}\n"            # 12
    "$z = ${ undefined_name };\n"                           # 13
    "define(\n"                                             # 14
    "  'SPLIT'\n"                                           # 15
    ");\n"                                                  # 16
    "?>\n"                                                  # 17
    "<p>function html() {}</p>\n"                           # 18
)
KDEFS = ["compute", "foo", "MAX_SIZE"]

# Each of these broke a lookahead pattern; the token that broke it is read
# again, not dropped.
HANDED_BACK = (
    "<?php\n"                                               # 1
    "$x = $_SERVER; function after() {}\n"                  # 2
    "function function twice() {}\n"                        # 3
    "define(define('INNER', 1));\n"                         # 4
    "echo $_GET[$key], $_POST['a' . $b];\n"                 # 5
    "$o = new new Made();\n"                                # 6
    "class { function anon() {} }\n"                        # 7
    "echo $_GET[\"k$v\"];\n"                                # 8
)

# A reserved word after -> or :: is a member name, nothing more.
MEMBERS = (
    "<?php\n"                                               # 1
    "$this->function = compute();\n"                        # 2
    "echo Foo::class, bar();\n"                             # 3
    "$a->new Thing; $a -> define('X'); A::Function f();\n"  # 4
    "$b->/* c */class z();\n"                               # 5
)

CASES = [
    case("definitions", "", SRC, ("foo", 2), ("Bar", 3), ("ref", 4), ("MAX_SIZE", 5), ("old1", 12),
         ("old2", 12), ("SPLIT", 15)),
    case("references", "-r", SRC, ("Foo", 7), ("compute", 8), kdefs=KDEFS),
    case("symbols", "-s", SRC, ("b", 6), ("x", 7), ("name", 8), ("_GET", 9), ("id", 9), ("_get", 9), ("name", 10),
         ("z", 13), ("undefined_name", 13), kdefs=KDEFS),
    case("-r with a database that knows none of the names", "-r", SRC, ("Foo", 7), kdefs=NONE),
    case("-n prints nothing", "-n", SRC),
    case("-n -s prints nothing", "-n -s", SRC, kdefs=KDEFS),

    case("a token that breaks a pattern is read again", "", HANDED_BACK,
         ("after", 2), ("twice", 3), ("INNER", 4), ("anon", 7)),
    case("... under -r", "-r", HANDED_BACK, ("Made", 6), kdefs=NONE),
    case("... under -s", "-s", HANDED_BACK, ("x", 2), ("_SERVER", 2), ("_GET", 5), ("key", 5), ("_POST", 5),
         ("b", 5), ("o", 6), ("_GET", 8), ("v", 8), kdefs=NONE),

    case("member names start no pattern", "", MEMBERS),
    case("member names under -s", "-s", MEMBERS, ("Foo", 3), ("bar", 3), ("a", 4), ("Thing", 4), ("a", 4), ("A", 4), ("f", 4),
         ("b", 5), ("z", 5), kdefs=["compute"]),
    case("a reserved word is still one after other operators", "", "<?php $a = function f() {};\n",
         ("f", 1)),

    case("the key of a predefined array takes the line where it ends", "-s",
         "<?php $_GET[\n'id'\n];\n", ("_GET", 1), ("id", 2), kdefs=NONE),
    case("a key holding a dollar is no symbol", "-s", "<?php $_GET['a$b'];\n", ("_GET", 1), kdefs=NONE),

    # every lookahead stops at the end of input
    case("function at the end", "", "<?php function"),
    case("define at the end", "", "<?php define("),
    case("new at the end", "-r", "<?php new", kdefs=NONE),
    case("an array key at the end", "-s", "<?php $_GET['a'", ("_GET", 1), kdefs=NONE),
    case("a dollar brace at the end", "-s", "<?php ${ a b", ("a", 1), ("b", 1), kdefs=NONE),
    case("a dollar at the end", "-s", "<?php $", kdefs=NONE),
    dict(name="the next file is read after a pattern cut by the end", args="kdefs-parser a.php b.php",
         files={"a.php": "<?php class", "b.php": "<?php class B {}"},
         stdout=record("B", 1, "b.php", "<?php class B {}")),

    # files
    dict(name="a file that cannot be opened", args="kdefs-parser a.php nope.php a.php",
         files={"a.php": "<?php function f(){}"},
         stdout=record("f", 1, "a.php", "<?php function f(){}"),
         stderr="kdefs-parser: 'nope.php' cannot open.\n", status=1),
    dict(name="a directory cannot be opened", args="kdefs-parser dir.php3", files={"dir.php3/x": ""},
         stderr="kdefs-parser: 'dir.php3' cannot open.\n", status=1),
    dict(name="every PHP suffix", args="kdefs-parser a.php3 b.phtml",
         files={"a.php3": "<?php function f(){}", "b.phtml": "<?php function g(){}"},
         stdout=record("f", 1, "a.php3", "<?php function f(){}") + record("g", 1, "b.phtml", "<?php function g(){}")),
]
