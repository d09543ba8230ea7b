# Finding and reading the tag database KDEFS.

from support.tags import record as rec


CALLS_C = "int main(void)\n{\n\tfoo();\n\tbar();\n}\n"
FOO = rec("foo", 3, "a.c", "\tfoo();")
BAR = rec("bar", 4, "a.c", "\tbar();")
LONG_DIR = "d" * 513
NOT_FOUND = "kdefs-parser: 'KDEFS' not found.\n"

CASES = [
    dict(name="definitions need no database", args="kdefs-parser a.c", files={"a.c": CALLS_C},
         stdout=rec("main", 1, "a.c", "int main(void)")),
    dict(name="database in the current directory", args="kdefs-parser -r a.c", files={"a.c": CALLS_C},
         kdefs=["foo"], stdout=FOO),
    dict(name="KDEFSDBPATH with trailing slash", args="kdefs-parser -r a.c", files={"a.c": CALLS_C},
         kdefs=["bar"], kdefs_dir="db", env={"KDEFSDBPATH": "db/"}, stdout=BAR),
    dict(name="KDEFSDBPATH absolute", args="kdefs-parser -s a.c", files={"a.c": CALLS_C},
         kdefs=["bar"], kdefs_dir="db", env={"KDEFSDBPATH": "{tmp}/db"}, stdout=FOO),
    # Empty is unset: the current directory, never "/KDEFS".
    dict(name="KDEFSDBPATH empty", args="kdefs-parser -r a.c", files={"a.c": CALLS_C},
         kdefs=["foo"], env={"KDEFSDBPATH": ""}, stdout=FOO),
    dict(name="KDEFSDBPATH names a directory without KDEFS", args="kdefs-parser -r a.c",
         files={"a.c": CALLS_C}, kdefs=["foo"], env={"KDEFSDBPATH": "elsewhere"},
         stderr=NOT_FOUND, status=1),
    dict(name="missing database fails at the first lookup", args="kdefs-parser a.c -r b.c",
         files={"a.c": "int x;\n", "b.c": CALLS_C}, stderr=NOT_FOUND, status=1),
    dict(name="records before the failure stay written", args="kdefs-parser -s a.c b.c",
         files={"a.c": "#define N 1\n", "b.c": "int main(void)\n{\n\tfoo();\n}\n"},
         stdout=rec("N", 1, "a.c", "#define N 1"), stderr=NOT_FOUND, status=1),
    dict(name="text file named KDEFS", args="kdefs-parser -r a.c",
         files={"a.c": CALLS_C, "KDEFS": "foo\nbar\n" * 100}, stderr=NOT_FOUND, status=1),
    dict(name="empty file named KDEFS defines nothing", args="kdefs-parser -s a.c",
         files={"a.c": CALLS_C, "KDEFS": ""}, stdout=FOO + BAR),
    dict(name="directory named KDEFS", args="kdefs-parser -r a.c",
         files={"a.c": CALLS_C, "KDEFS/x": ""}, stderr=NOT_FOUND, status=1),
    dict(name="keys without their NUL are not found", args="kdefs-parser -r a.c",
         files={"a.c": CALLS_C}, kdefs=["foo", "bar"], kdefs_nonul=True),
    *[dict(name=f"KDEFSCACHE {v!r}", args="kdefs-parser -r a.c", files={"a.c": CALLS_C},
           kdefs=["foo", "bar"], env={"KDEFSCACHE": v}, stdout=FOO + BAR)
      for v in ["100", "abc", "1000000", "-5", "99999999999999999999", ""]],
    dict(name="KDEFSDBPATH too long", args="kdefs-parser -r a.c", files={"a.c": CALLS_C},
         env={"KDEFSDBPATH": LONG_DIR},
         stderr=f"kdefs-parser: path name too long. '{LONG_DIR}'\n", status=1),
    dict(name="path too long once KDEFS is added", args="kdefs-parser -r a.c", files={"a.c": CALLS_C},
         env={"KDEFSDBPATH": "d" * 510},
         stderr=f"kdefs-parser: path name too long. '{'d' * 510}/KDEFS'\n", status=1),
    dict(name="many names", args="kdefs-parser -r a.c",
         files={"a.c": "f()\n{\n" + "".join(f"\tg{i}();\n" for i in range(3000)) + "}\n"},
         kdefs=[f"g{i}" for i in range(0, 3000, 7)],
         stdout="".join(rec(f"g{i}", i + 3, "a.c", f"\tg{i}();") for i in range(0, 3000, 7))),
]
