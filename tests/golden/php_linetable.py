# The line table as the PHP handler shows it: line images and numbers in the
# records, whatever the line ends, lengths and bytes of the file.

from support.tags import record

PAD = 8192 - len("<?php function ") - 3  # the name starts 3 bytes before the block boundary
LONG = "x" * 100000


def defs(name, src, *rows, args="kdefs-parser"):
    return dict(name=name, args=args + " a.php", files={"a.php": src},
                stdout="".join(record(n, l, "a.php", img) for n, l, img in rows))


CASES = [
    defs("CR LF line ends leave no CR in the images", "<?php\r\nfunction f() {}\r\n\r\nclass C {}\r\n",
         ("f", 2, "function f() {}"), ("C", 4, "class C {}")),
    defs("a CR not before a newline stays", "<?php function f() {}\r x\rfunction g() {}\r",
         ("f", 1, "<?php function f() {}\r x\rfunction g() {}\r"),
         ("g", 1, "<?php function f() {}\r x\rfunction g() {}\r")),
    defs("a last line without newline", "<?php\n\nfunction f() {}", ("f", 3, "function f() {}")),
    defs("an empty file", ""),
    defs("an empty file under --debug", "", args="kdefs-parser --debug -s"),
    defs("a name across the 8192-byte block boundary",
         "<?php\n" + "#" * (PAD - 1) + "\nfunction abcdefgh() {}\nfunction after() {}\n",
         ("abcdefgh", 3, "function abcdefgh() {}"), ("after", 4, "function after() {}")),
    defs("a name across the boundary on one long line", "<?php " + " " * PAD + "function abcdefgh() {}\n",
         ("abcdefgh", 1, "<?php " + " " * PAD + "function abcdefgh() {}")),
    defs("long lines are printed whole", "<?php\n/*" + LONG + "*/ function f() {} // " + LONG + "\nclass C {}\n",
         ("f", 2, "/*" + LONG + "*/ function f() {} // " + LONG), ("C", 3, "class C {}")),
    defs("a NUL byte neither cuts nor ends a line", "<?php function f() {} # a\0b\nfunction g\0() {}\n",
         ("f", 1, "<?php function f() {} # a\0b"), ("g", 2, "function g\0() {}")),
    defs("many lines", "<?php\n" + "\n" * 5000 + "function deep() {}\n", ("deep", 5002, "function deep() {}")),
]
