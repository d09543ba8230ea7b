# Yacc grammar files: sections, C code blocks, actions, and the markers'
# warnings.

from support.tags import NONE, record, warn


def rec(name, line, image, path="g.y"):
    return record(name, line, path, image)


GRAMMAR = (
    "%{\n"                                               # 1
    "#include <stdio.h>\n"                               # 2
    "static int helper(int x) { return x; }\n"           # 3
    "%}\n"                                               # 4
    "%union {\n"                                         # 5
    "\tint num;\n"                                       # 6
    "}\n"                                                # 7
    "%token <num> NUM\n"                                 # 8
    "%%\n"                                               # 9
    "expr: expr '+' NUM { $$ = add($1, $3); }\n"         # 10
    "\t| NUM\n"                                          # 11
    "\t;\n"                                              # 12
    "%%\n"                                               # 13
    "int main(void) { return yyparse(); }\n"             # 14
)
IMG = [None] + GRAMMAR.split("\n")
KDEFS = ["add", "helper", "main", "yyparse", "NUM", "YYSTYPE"]


def recs(*rows):
    return "".join(rec(n, l, IMG[l]) for n, l in rows)


CASES = [
    dict(name="definitions", args="kdefs-parser g.y", files={"g.y": GRAMMAR},
         stdout=recs(("helper", 3), ("YYSTYPE", 5), ("yyparse", 9), ("main", 14))),
    dict(name="references", args="kdefs-parser -r g.y", files={"g.y": GRAMMAR}, kdefs=KDEFS,
         stdout=recs(("add", 10), ("yyparse", 14))),
    dict(name="references with -d", args="kdefs-parser -r -d g.y", files={"g.y": GRAMMAR}, kdefs=KDEFS,
         stdout=recs(("NUM", 8), ("NUM", 10), ("add", 10), ("NUM", 11), ("yyparse", 14))),
    dict(name="symbols", args="kdefs-parser -s g.y", files={"g.y": GRAMMAR}, kdefs=KDEFS,
         stdout=recs(("x", 3), ("x", 3), ("num", 6), ("num", 8), ("NUM", 8), ("expr", 10), ("expr", 10),
                     ("NUM", 10), ("NUM", 11))),
    dict(name="symbols with -d", args="kdefs-parser -s -d g.y", files={"g.y": GRAMMAR}, kdefs=KDEFS,
         stdout=recs(("x", 3), ("x", 3), ("num", 6), ("num", 8), ("expr", 10), ("expr", 10))),
    dict(name="no separator: only the C block is code", args="kdefs-parser g.y",
         files={"g.y": "%{\nint f(void) {}\n%}\nrule(x) { }\nint g(void) {}\n"},
         stdout=rec("f", 2, "int f(void) {}")),
    dict(name="grammar names followed by '(' are plain names", args="kdefs-parser -s g.y",
         files={"g.y": "%%\nr: f(x) ;\n"}, kdefs=NONE,
         stdout=rec("r", 2, "r: f(x) ;") + rec("f", 2, "r: f(x) ;") + rec("x", 2, "r: f(x) ;")),
    dict(name="marker not in column 0", args="kdefs-parser g.y", files={"g.y": " %%\n%%\nint f(void) {}\n"},
         stdout=rec("yyparse", 2, "%%")),
    dict(name="third separator changes nothing", args="kdefs-parser g.y",
         files={"g.y": "%%\n%%\n%%\nint f(void) {}\n"},
         stdout=rec("yyparse", 1, "%%") + rec("f", 4, "int f(void) {}")),
    dict(name="%union outside the declarations", args="kdefs-parser g.y",
         files={"g.y": "%%\n%union { int a; }\n%%\n%union\n"}, stdout=rec("yyparse", 1, "%%")),
    dict(name="action without its brace is closed by %%", args="kdefs-parser -w g.y",
         files={"g.y": "%%\na: b { c(;\n%%\nint f(void) {}\n"},
         stdout=rec("yyparse", 1, "%%") + rec("f", 4, "int f(void) {}"),
         stderr=warn("forced level 0 block end by '%' [+3 g.y].")),
    dict(name="C block markers out of place", args="kdefs-parser -w g.y",
         files={"g.y": "%}\n%{\n{\n%{\n{\n%}\n"},
         stderr=warn("'%}' appeared in Yacc mode. [+1 g.y].") + warn("forced level 0 block end by '%{' [+4 g.y].")
         + warn("'%{' appeared in C mode. [+4 g.y].") + warn("forced level 0 block end by '%}' [+6 g.y].")),
    dict(name="C file after a grammar is parsed as C", args="kdefs-parser g.y b.c",
         files={"g.y": "%{\n", "b.c": "%%\nint f(void) {}\n"},
         stdout=rec("f", 2, "int f(void) {}", path="b.c")),
    # A word stops at "-": "%token-table" reads as "%token" and "table".
    dict(name="percent words", args="kdefs-parser -s g.y",
         files={"g.y": "%token-table\n%fixed-output_files\n%pure_parser\n%expect 3\n%frob x\n"}, kdefs=NONE,
         stdout=rec("table", 1, "%token-table") + rec("%fixed", 2, "%fixed-output_files")
         + rec("output_files", 2, "%fixed-output_files") + rec("%frob", 5, "%frob x") + rec("x", 5, "%frob x")),
    dict(name="langmap sends another suffix to yacc", args="kdefs-parser --langmap=yacc:.yy g.yy",
         files={"g.yy": "%%\n"}, stdout=rec("yyparse", 1, "%%", path="g.yy")),
]
