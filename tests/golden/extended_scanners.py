# -x, --extended in the scanner-based languages, PHP and assembly: construct
# by construct beside the classic output of the same source (which -x must
# not change), then references, symbols and the --debug trace.

from support.tags import record


def recs(path, src, names):
    """The records of (name, line) pairs, with the lines' images."""
    lines = src.split("\n")
    return "".join(record(n, line, path, lines[line - 1]) for n, line in names)


# (what, file, source, classic definitions, definitions under -x)
DEFINITIONS = [
    ("PHP: namespaces, with a whole name; namespace\\f and namespace { are none", "a.php",
     "<?php\nnamespace App\\Http\\Kernel;\nnamespace Plain {\n}\nnamespace {\n}\n$r = namespace\\run();\n",
     [], [("App\\Http\\Kernel", 2), ("Plain", 3)]),
    ("PHP: interfaces and traits", "a.php",
     "<?php\ninterface Shape extends Base {\n    function area();\n}\ntrait Named { function name() {} }\n"
     "$trait = 1; interface_exists('x');\n",
     [("area", 3), ("name", 5)], [("Shape", 2), ("area", 3), ("Named", 5), ("name", 5)]),
    ("PHP: enums, their cases and constants; case in a switch is none", "a.php",
     "<?php\nenum Suit: string {\n    case Hearts = 'H';\n    case Spades;\n    const Wild = self::Spades;\n"
     "    function color() { switch ($this) { case Suit::Hearts: return 1; } }\n}\n"
     "switch ($x) { case A: break; }\n",
     [("color", 6)], [("Suit", 2), ("Hearts", 3), ("Spades", 4), ("Wild", 5), ("color", 6)]),
    ("PHP: class and top-level constants, lists and typed ones; use const is none", "a.php",
     "<?php\nclass C {\n    const A = 1, B = [2, 3], D = f(4, 5);\n    private const int E = 6;\n"
     "    const DEFAULT = 7;\n}\nconst TOP = 'x' . C::A;\nuse const Lib\\LIMIT;\n$c = C::A;\n",
     [("C", 2)], [("C", 2), ("A", 3), ("B", 3), ("D", 3), ("E", 4), ("DEFAULT", 5), ("TOP", 7)]),
    ("PHP: attributes, with brackets and strings inside, are not comments", "a.php",
     "<?php\n#[Route('/a]b', methods: ['GET'])] function route() {}\n#[A, B(new C([1, [2]]))] function nested() {}\n"
     "#[Multi(\n  \"line ] \\\" x\"\n)] class Attributed {}\n# function comment() {}\n",
     [("Attributed", 6)], [("route", 2), ("nested", 3), ("Attributed", 6)]),
    ("PHP: heredoc and nowdoc bodies are strings", "a.php",
     "<?php\n$a = <<<EOT\n  function in_heredoc() {}\n  ?> not HTML <?php\n  EOTX goes on\n  EOT;\nfunction after_heredoc() {}\n"
     "$b = <<<'NOW'\nclass InNowdoc {}\nNOW, f(<<<\"Q\"\nQ);\nfunction after_nowdoc() {}\n",
     [("in_heredoc", 3), ("after_heredoc", 7), ("InNowdoc", 9), ("after_nowdoc", 12)],
     [("after_heredoc", 7), ("after_nowdoc", 12)]),
    ("PHP: a heredoc left open runs to the end; <<< without a label is an operator", "a.php",
     "<?php\n$x = 1 <<< 2; function shifted() {}\n$y = <<<END\nfunction never() {}\n",
     [("shifted", 2), ("never", 4)], [("shifted", 2)]),
    ("PHP: a reserved word after function is its name", "a.php",
     "<?php\nclass R {\n    function header() {}\n    public function list() {}\n    static function print() {}\n}\n"
     "$f = function() {};\n",
     [("R", 2)], [("R", 2), ("header", 3), ("list", 4), ("print", 5)]),
    ("PHP: use function imports a name", "a.php", "<?php\nuse function Lib\\helper;\nfunction own() {}\n",
     [("Lib", 2), ("own", 3)], [("own", 3)]),
    ("asm: column-0 labels, not local or indented ones", "a.S",
     "start:\n  indented:\n1:\tjmp 1b\n.Lloop:\nsecond: mov %eax, %ebx\n/* c */ third:\n",
     [], [("start", 1), ("second", 5)]),
    ("asm: .macro definitions", "a.S", "\t.macro\tSAVE_ALL reg\n\t.endm\n.macro RESTORE, a\n.endm\n",
     [], [("SAVE_ALL", 1), ("RESTORE", 3)]),
    ("asm: the Linux entry macros beside ENTRY and #define", "a.S",
     "ENTRY(old)\nSYM_FUNC_START(memcpy)\nSYM_FUNC_START_LOCAL(helper)\nSYM_CODE_START_NOALIGN(entry64)\n"
     "SYM_DATA_START(table)\n_GLOBAL(ppc_fn)\nLEAF(mips_leaf)\n\tNESTED(mips_nested, 16, ra)\nGLOBAL(g)\n"
     "SYM_FUNC_END(memcpy)\n#define M(x) x\nUNKNOWN(n)\n",
     [("old", 1), ("M", 11)],
     [("old", 1), ("memcpy", 2), ("helper", 3), ("entry64", 4), ("table", 5), ("ppc_fn", 6), ("mips_leaf", 7),
      ("mips_nested", 8), ("g", 9), ("M", 11)]),
    ("asm: an #if 0 group up to its #else, #elif or #endif gives only the classic shapes", "a.S",
     "a:\n#if 0\nb:\nSYM_FUNC_START(dead_fn)\nENTRY(old_entry)\n#define F(x) x\n.macro dead_macro\n# ifdef X\nc:\n"
     "#endif\nd:\n#else\ne:\n#endif\n  #  if 0 /* off */\nf:\n#elif Y\ng:\n#endif\n#if 0x10\nh:\n#endif\n"
     "#if 00\ni:\n#endif\n#if X\n#if 0\nj:\n#endif\nk:\n#endif\n",
     [("old_entry", 5), ("F", 6)],
     [("a", 1), ("old_entry", 5), ("F", 6), ("e", 13), ("g", 18), ("h", 21), ("k", 30)]),
    ("asm: a .macro name pasted with an argument is none", "a.S",
     ".macro\tfunc_return_\\name\n.endm\n.macro dccimvac\\c, rt\n.endm\n.macro whole, \\\n\tb\n.endm\n",
     [], [("whole", 5)]),
]

CALLS = ("\tcall\t_foo\n\tcall\tfoo\n\tcallq\tbar\n\tbl\tbar\n\tjal\tfoo\nl:\tjmp\tfoo\n1:\tj\t_under\n\tjmp\t*%rax\n"
         "\tb\t1b\n\tjsr\tEXT(foo)\n\tbeq\tfoo\nSYM_FUNC_START(f)\nENTRY(e)\n")

PHP_REFS = "<?php\nconst A = B + f(C);\nenum E { case X; }\n$s = <<<T\n  $v f\n  T;\n#[Attr(f)] function g() {}\n"

CASES = [
    dict(name=f"{what}{' (-x)' if x else ''}", args=["kdefs-parser", *(["-x"] if x else []), path],
         files={path: src}, stdout=recs(path, src, x_names if x else classic))
    for what, path, src, classic, x_names in DEFINITIONS for x in (False, True)
] + [
    # Calls: the operand of the branch-and-link forms, _name as name when
    # that is defined, else as written; a label may stand before the call.
    # Under -x any operand that KDEFS defines is a reference (beq foo).
    dict(name="asm calls under -r", args="kdefs-parser -r a.S", files={"a.S": CALLS},
         kdefs=["foo", "bar", "_under", "SYM_FUNC_START", "ENTRY"],
         stdout=recs("a.S", CALLS, [("foo", 1), ("foo", 10), ("ENTRY", 13)])),
    dict(name="asm calls under -x -r", args="kdefs-parser -x -r a.S", files={"a.S": CALLS},
         kdefs=["foo", "bar", "_under", "SYM_FUNC_START", "ENTRY"],
         stdout=recs("a.S", CALLS, [("foo", 1), ("foo", 2), ("bar", 3), ("bar", 4), ("foo", 5), ("foo", 6),
                                    ("_under", 7), ("foo", 10), ("foo", 11), ("SYM_FUNC_START", 12),
                                    ("ENTRY", 13)])),
    dict(name="asm calls in an #if 0 group: only the classic call shape", args="kdefs-parser -x -r a.S",
         files={"a.S": "#if 0\n\tcall\t_foo\n\tcallq\tfoo\n#endif\n\tcallq\tfoo\n"}, kdefs=["foo"],
         stdout=recs("a.S", "#if 0\n\tcall\t_foo\n\tcallq\tfoo\n#endif\n\tcallq\tfoo\n", [("foo", 2), ("foo", 5)])),
    dict(name="asm calls of names KDEFS lacks", args="kdefs-parser -x -r a.S", files={"a.S": CALLS}, kdefs=[],
         stdout=""),
    dict(name="asm symbols: none, also under -x", args="kdefs-parser -x -s a.S", files={"a.S": "l:\n\tcall f\n"},
         kdefs=[], stdout=""),
    dict(name="asm -x with -d: #define and #undef names", args="kdefs-parser -x -d a.S",
         files={"a.S": "#define N 1\n#undef N\nl:\n"},
         stdout=recs("a.S", "#define N 1\n#undef N\nl:\n", [("N", 1), ("N", 2), ("l", 3)])),
    dict(name="asm a last line without its newline", args="kdefs-parser -x a.S", files={"a.S": "a:\nb:"},
         stdout=recs("a.S", "a:\nb:", [("a", 1), ("b", 2)])),
    # PHP references and symbols: the new definitions are no symbols; names in
    # a constant's value and in an attribute are used, words in a heredoc not.
    dict(name="PHP references under -x", args="kdefs-parser -x -r a.php", files={"a.php": PHP_REFS},
         kdefs=["A", "B", "C", "f", "T"], stdout=recs("a.php", PHP_REFS, [("B", 2), ("f", 2), ("C", 2)])),
    dict(name="PHP symbols under -x", args="kdefs-parser -x -s a.php", files={"a.php": PHP_REFS}, kdefs=["f"],
         stdout=recs("a.php", PHP_REFS, [("B", 2), ("C", 2), ("s", 4), ("v", 5)])),
    dict(name="PHP symbols of the same, classic", args="kdefs-parser -s a.php", files={"a.php": PHP_REFS},
         kdefs=["f"],
         stdout=recs("a.php", PHP_REFS, [("A", 2), ("B", 2), ("C", 2), ("enum", 3), ("E", 3), ("X", 3), ("s", 4),
                                         ("T", 4), ("v", 5), ("T", 6)])),
    # A word without its name is a name itself, at its own line, also when
    # the file ends after it.
    dict(name="PHP an enum word without a name is a symbol", args="kdefs-parser -x -s a.php",
         files={"a.php": "<?php\nenum(1); interface;\n"}, kdefs=[],
         stdout=recs("a.php", "<?php\nenum(1); interface;\n", [("enum", 2), ("interface", 2)])),
    dict(name="PHP a namespace name cut by the end of the file", args="kdefs-parser -x a.php",
         files={"a.php": "<?php\nnamespace A\\\n"},
         stdout=recs("a.php", "<?php\nnamespace A\\\n", [("A", 2)])),
    dict(name="PHP --debug trace of an attribute and a heredoc", args="kdefs-parser -x -n --debug a.php",
         files={"a.php": "<?php\n#[A(']')] $h = <<<E\n a $v\n E;\n"},
         stderr="<?php\n<#[A(']')]> <V:h> = <<<E\n<V:v>\n<H: a $v>\n"),
]
