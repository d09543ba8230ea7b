# Conditional directives in C: block levels across branches, dead first
# branches, names in conditions, and the warnings and traces they give.

from support.tags import NONE, record, warn


def rec(name, line, image, path="a.c"):
    return record(name, line, path, image)


TWO_BRANCHES = (
    "#ifdef A\n"             # 1
    "int f(int a) {\n"       # 2
    "#else\n"                # 3
    "int f(long a) {\n"      # 4
    "#endif\n"               # 5
    "\tg();\n"               # 6
    "}\n"                    # 7
    "int h(void) {}\n"       # 8
)


def dead(directive):
    return directive + "\n{\n#endif\nint f(void) {}\n"


LIVE_F = rec("f", 4, "int f(void) {}")

CONDITION = "#if defined(FOO) && BAR > 1 /* BAZ */\n#endif\n"

CASES = [
    dict(name="branches restart at the level of #if", args="kdefs-parser -w a.c", files={"a.c": TWO_BRANCHES},
         stdout=rec("f", 2, "int f(int a) {") + rec("f", 4, "int f(long a) {") + rec("h", 8, "int h(void) {}")),
    *[dict(name=f"dead first branch: {d}", args="kdefs-parser a.c", files={"a.c": dead(d)}, stdout=LIVE_F)
      for d in ["#if 0", "#if 0x10", "#if 0 || X", "#ifdef notdef", "#ifndef notdef", "#if notdef",
                "#  if 0"]],
    dict(name="dead-branch test looks past the line end", args="kdefs-parser a.c",
         files={"a.c": "#if\n0\n{\n#endif\nint f(void) {}\n"}, stdout=rec("f", 5, "int f(void) {}")),
    *[dict(name=f"live first branch: {d}", args="kdefs-parser -w a.c", files={"a.c": dead(d)},
           stderr=warn("{} block unmatched. (last at level 1.)[+4 a.c]"))
      for d in ["#if (0)", "#if notdefined", "#if 1", "#ifdef X", "#if !0"]],
    dict(name="dead first branch then #else keeps the first branch's level", args="kdefs-parser -w a.c",
         files={"a.c": "#if 0\n{\n#else\n#endif\nint f(void) {}\n"},
         stderr=warn("uneven level. [+4 a.c]") + warn("{} block unmatched. (last at level 1.)[+5 a.c]")),
    dict(name="uneven branches", args="kdefs-parser -w a.c",
         files={"a.c": "#if A\n{\n#elif B\n#else\n{\n{\n#endif\n}\n"},
         stderr=warn("uneven level. [+4 a.c]") + warn("uneven level. [+7 a.c]")),
    dict(name="uneven needs -w", args="kdefs-parser a.c",
         files={"a.c": "#if A\n{\n#elif B\n#else\n{\n{\n#endif\n}\n"}),
    dict(name="stray #endif", args="kdefs-parser -w a.c", files={"a.c": "{\n#endif\n}\n"},
         stderr=warn("#if block unmatched. reseted. [+2 a.c]")),
    dict(name="stray #else at level 1", args="kdefs-parser -w a.c", files={"a.c": "{\n#else\nint f(void) {}\n"},
         stdout=rec("f", 3, "int f(void) {}"), stderr=warn("uneven level. [+2 a.c]")),
    dict(name="stray #elif at level 0", args="kdefs-parser -w a.c", files={"a.c": "#elif X\nint f(void) {}\n"},
         stdout=rec("f", 2, "int f(void) {}")),
    dict(name="groups open at the end", args="kdefs-parser -w a.c", files={"a.c": "#if A\n#ifdef B\nint x;\n"},
         stderr=warn("#if block unmatched. (last at level 2.)[+3 a.c]")),
    dict(name="99 nested groups", args="kdefs-parser -w a.c",
         files={"a.c": "#if X\n" * 99 + "int f(void) {}\n" + "#endif\n" * 99},
         stdout=rec("f", 100, "int f(void) {}")),
    dict(name="100 nested groups overflow", args="kdefs-parser a.c b.c",
         files={"a.c": "int f(void) {}\n" + "#if X\n" * 100 + "int g(void) {}\n", "b.c": "int h(void) {}\n"},
         stdout=rec("f", 1, "int f(void) {}"), stderr="kdefs-parser: #if stack over flow. [a.c]\n", status=1),
    dict(name="the next file starts at depth 0", args="kdefs-parser -w a.c b.c",
         files={"a.c": "#if X\n", "b.c": "#endif\n"},
         stderr=warn("#if block unmatched. (last at level 1.)[+1 a.c]")
         + warn("#if block unmatched. reseted. [+1 b.c]")),
    dict(name="condition names as symbols", args="kdefs-parser -s a.c", files={"a.c": CONDITION}, kdefs=["FOO"],
         stdout=rec("FOO", 1, CONDITION.split("\n")[0]) + rec("BAR", 1, CONDITION.split("\n")[0])),
    dict(name="condition names as symbols with -d", args="kdefs-parser -s -d a.c", files={"a.c": CONDITION},
         kdefs=["FOO"], stdout=rec("BAR", 1, CONDITION.split("\n")[0])),
    dict(name="condition names as references", args="kdefs-parser -r a.c", files={"a.c": CONDITION},
         kdefs=["FOO"]),
    dict(name="condition names as references with -d", args="kdefs-parser -r -d a.c", files={"a.c": CONDITION},
         kdefs=["FOO"], stdout=rec("FOO", 1, CONDITION.split("\n")[0])),
    dict(name="condition names are not definitions", args="kdefs-parser -d a.c", files={"a.c": CONDITION}),
    dict(name="#ifdef name and #endif comment", args="kdefs-parser -s a.c",
         files={"a.c": "#ifdef X_H\n#endif /* X_H */\n#ifndef notdef\n#endif\n"}, kdefs=NONE,
         stdout=rec("X_H", 1, "#ifdef X_H")),
    dict(name="conditional inside a parameter list", args="kdefs-parser a.c",
         files={"a.c": "int f(\n#ifdef A\nint a\n#else\nlong a\n#endif\n)\n{\n}\n"},
         stdout=rec("f", 1, "int f(")),
    dict(name="conditional between the list and the body", args="kdefs-parser a.c",
         files={"a.c": "int f(a)\n#if K\nint a;\n#endif\n{\n}\n"}, stdout=rec("f", 1, "int f(a)")),
    dict(name="trace", args="kdefs-parser --debug a.c",
         files={"a.c": "#if A\n#ifdef B\n#else\n#endif\n#elif C\n#endif\n#endif\n"},
         stderr="[0001]#if\n[0002]    #if\n[0003]    #else\n[0004]    #endif\n[0005]#else\n[0006]#endif\n"
                "[0007]#endif\n"),
]
