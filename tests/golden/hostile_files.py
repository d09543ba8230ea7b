# Source files a tree may hold that are not plain short-named files: paths
# of any length in every language, and named pipes, which are refused like
# directories without waiting for a writer.

from support.tags import record

# Three directories of 200 bytes each: a path of over 600 bytes.
DEEP = "/".join(c * 200 for c in "abc") + "/"

CASES = [
    dict(name=f"a path of {len(DEEP) + len(f)} bytes in {lang}", args=["kdefs-parser", DEEP + f],
         files={DEEP + f: src}, stdout="".join(record(n, line, DEEP + f, image) for n, line, image in recs))
    for lang, f, src, recs in (
        ("C", "x.c", "int f(void)\n{\n}\n", [("f", 1, "int f(void)")]),
        ("yacc", "x.y", "%%\n%%\nint g(void)\n{\n}\n", [("yyparse", 1, "%%"), ("g", 3, "int g(void)")]),
        ("C++", "x.cpp", "class K {\n};\n", [("K", 1, "class K {")]),
        ("Java", "X.java", "class J {\n}\n", [("J", 1, "class J {")]),
        ("PHP", "x.php", "<?php function p() {}\n", [("p", 1, "<?php function p() {}")]),
        ("assembly", "x.S", "ENTRY(e)\n", [("e", 1, "ENTRY(e)")]),
    )
] + [
    dict(name=f"a long path in a warning of {lang}", args=["kdefs-parser", "-w", DEEP + f],
         files={DEEP + f: src}, stdout=out, stderr=f"Warning: {text}[+{line} {DEEP + f}]\n")
    for lang, f, src, out, text, line in (
        ("C", "x.c", "int f(void)\n{\n", record("f", 1, DEEP + "x.c", "int f(void)"),
         "{} block unmatched. (last at level 1.)", 2),
        ("assembly", "x.S", "/* open\n", "", "unexpected eof. ", 2),
    )
] + [
    dict(name=f"a named pipe is not opened in {lang}", args=["kdefs-parser", "a.c", "pipe" + suffix],
         files={"a.c": "f(){}\n"}, fifos=["pipe" + suffix], timeout=10,
         stdout=record("f", 1, "a.c", "f(){}"),
         stderr=f"kdefs-parser: 'pipe{suffix}' cannot open.\n", status=1)
    for lang, suffix in (("C", ".c"), ("yacc", ".y"), ("C++", ".cpp"), ("Java", ".java"),
                         ("PHP", ".php"), ("assembly", ".S"))
]
