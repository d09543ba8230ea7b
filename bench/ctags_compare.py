#!/usr/bin/env python3
"""Definitions of kdefs-parser, classic and under -x, against Universal
Ctags' over a corpus: recall per ctags kind (the share of ctags' tags of that
kind that kdefs-parser reports at the same file, line and name), precision
(the share of kdefs-parser's records that ctags reports under any kind), and
the processor time of -x against the classic definition mode (median of
interleaved rounds).

  bench/ctags_compare.py [--bin DIR] [--rounds N] [--baseline DIR]
                         [--sample N] CORPUS|TREE ...
        (boost, include, linux-c, jdk, wordpress and linux-asm are the
        corpora this is made for; tools/deps.sh bench installs ctags)

C and C++ (.c and .h files are C, as the parser's map has it; ctags is told
so) are compared kind by kind, -x --kinds records against ctags' tags of the
same kind named as the parser names them (typedef is type; a function whose
scope is a class, struct or union is a method; ctags' invented names of
anonymous types are left out): recall is the share of ctags' tags of a kind
that the parser reports at the same file, line and name (of any kind),
precision the share of the parser's records of a kind that ctags reports.
--baseline DIR compares another build in the same table, --sample N takes
about N of the files, evenly spaced, the same every time. The figures are
printed again without the tags ctags demonstrably gets wrong, by the tests
of ctags_errors, each class with its count and an example.

Java, PHP and assembly are compared by groups of ctags kinds; where a
group names a kind of kdefs-parser's (-x --kinds), its -x recall counts
only records of that kind, and a precision of that kind follows: the share
of -x records of the kind that ctags reports at the same file, line and
name among the group's tags. A build whose records tell no kind ("-") is
compared by position alone.

ctags runs with --sort=no. Operator names are compared without their
blanks ("operator ==" is operator==, "operator new" is operator_new).

Assembly: ctags' labels and macros are split by their source line into the
column-0 labels and the .L local labels it also reports (named without the
dot), and into .macro and #define macros; the precision counts only the
records of labels and .macro definitions, since ctags sees neither entry
macros nor function-like #define names as such.

Where ctags stops partway through a file (an odd number of double quotes on
a comment line opens a string for it that runs over the following lines),
everything after that point counts against the precision. So the precision
is printed twice: over all files, and without the files where ctags
demonstrably stops, each listed with the evidence: ctags reports nothing
past line N while a plain regular expression (column-0 "name:" labels and
".macro NAME", no local labels) finds at least STOP_MIN names after it."""
import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")

def asm_label(name, line):
    return line.startswith(name) and line[len(name):].lstrip(" \t").startswith(":")


def asm_local_label(name, line):
    return line.lstrip(" \t").startswith("." + name)


def asm_macro(name, line):
    return re.match(r"\s*\.macro\s+" + re.escape(name) + r"\b", line) is not None


def asm_define(name, line):
    return re.match(r"\s*#\s*define\s+" + re.escape(name) + r"\b", line) is not None


def asm_symbol(name, line):
    """NAME = value, or .set (.equ, .equiv, .eqv) NAME, value."""
    n = re.escape(name)
    return re.match(r"\s*" + n + r"\s*=(?!=)", line) is not None or \
        re.match(r"\s*\.(set|equ|equiv|eqv)\s+" + n + r"\s*,", line) is not None


# Where ctags is wrong, by kind of kdefs-parser: tags it reports that are no
# definition of that kind (dropped from its tags before the recall), and
# definitions it does not see (our records dropped before the precision);
# each a (description, test of name and line image). The script prints how
# many each class drops.
CTAGS_WRONG = {
    ("Asm", "constant"): [
        ("an assembler option, .set NAME alone (MIPS noreorder, push, ...)",
         lambda n, l: re.match(r"\s*\.set\s+" + re.escape(n) + r"\s*($|[;#/|@])", l) is not None),
        ("a local or macro-made name (.Lname, \\arg)", lambda n, l: n.startswith(".") or "\\" in n),
        ("no assignment to the name (instructions such as VX or movel, . = NAME + 4)",
         lambda n, l: not asm_symbol(n, l) and not n.startswith(".") and "\\" not in n
         and not re.match(r"\s*\.set\s+" + re.escape(n) + r"\s*($|[;#/|@])", l)),
    ],
}
CTAGS_MISSES = {
    ("Asm", "label"): [("a label glued to what follows (name:insn)",
                        lambda n, l: re.match(re.escape(n) + r":[^\s:]", l) is not None)],
    ("Asm", "constant"): [("NAME=value without blanks", lambda n, l: re.match(r"\s*" + re.escape(n) + r"=[^=\s]", l)
                           is not None),
                          ("a value on the next line (.equ NAME, \\)",
                           lambda n, l: re.match(r".*,\s*\\$", l) is not None)],
}


PHP_CLASSES = {"class", "interface", "trait"}


def in_php_class(name, line, scope):
    return scope in PHP_CLASSES


def out_of_php_class(name, line, scope):
    return scope not in PHP_CLASSES


# ctags kinds by language, grouped as the targets name them: (label, ctags
# kinds, a test of the tags kept (name, line image, ctags' scope kind) or
# None, the kind of kdefs-parser -x --kinds or None).
GROUPS = {
    "Java": [("methods and constructors", {"method"}, None, "method"), ("classes", {"class"}, None, "class"),
             ("interfaces", {"interface", "annotation"}, None, "interface"), ("enums", {"enum"}, None, "enum"),
             ("enum constants", {"enumConstant"}, None, "enumerator"), ("fields", {"field"}, None, "field"),
             ("packages", {"package"}, None, "package")],
    "PHP": [("functions", {"function"}, out_of_php_class, "function"),
            ("methods", {"function"}, in_php_class, "method"), ("classes", {"class"}, None, "class"),
            ("interfaces", {"interface"}, None, "interface"), ("traits", {"trait"}, None, "trait"),
            ("namespaces", {"namespace"}, None, "namespace"), ("constants", {"define"}, None, "constant"),
            ("properties", {"variable"}, in_php_class, "property")],
    "Asm": [("labels (every kind)", {"label"}, None, None),
            ("labels at column 0", {"label"}, lambda n, l, s: asm_label(n, l), "label"),
            ("local labels (.L)", {"label"}, lambda n, l, s: asm_local_label(n, l), None),
            ("labels and .macro", {"label", "macro"}, lambda n, l, s: asm_label(n, l) or asm_macro(n, l), None),
            ("macros (.macro, #define)", {"macro"}, None, "macro"),
            ("macros (.macro)", {"macro"}, lambda n, l, s: asm_macro(n, l), None),
            ("macros (#define)", {"macro"}, lambda n, l, s: asm_define(n, l), None),
            ("defines (= .set .equ), linker script symbols", {"define", "symbol"}, None, "constant")],
}

# The records a language's precision counts, by name and line image.
PRECISION_OF = {"Asm": lambda n, l: asm_label(n, l) or asm_macro(n, l)}
# The records of a kind its precision counts (ctags sees no entry macros
# such as SYM_CODE_START(name), which give labels).
KIND_PRECISION_OF = {("Asm", "label"): asm_label, ("Asm", "macro"): lambda n, l: asm_macro(n, l) or asm_define(n, l)}

# A file where ctags reports nothing past line N while the names an oracle
# finds there number at least STOP_MIN is one where ctags stopped reading.
STOP_MIN = 20

ORACLE_LABEL = re.compile(r"([A-Za-z_$][\w$.]*)[ \t]*:")
ORACLE_MACRO = re.compile(r"[ \t]*\.macro[ \t]+([A-Za-z_$.][\w$.]*)")


def asm_oracle(path):
    """The lines of column-0 labels (not numeric, not .L) and .macro
    definitions, by a regular expression alone."""
    found = []
    with open(path, "rb") as f:
        for n, line in enumerate(f.read().decode("utf-8", "replace").split("\n"), 1):
            if ORACLE_LABEL.match(line) or ORACLE_MACRO.match(line):
                found.append(n)
    return found


ORACLE_OF = {"Asm": asm_oracle}


def language(files):
    suffix = os.path.splitext(files[0])[1] if files else ""
    return {".java": "Java", ".php": "PHP", ".s": "Asm", ".S": "Asm", ".c": "C", ".h": "C"}.get(suffix, "C++")


_lines = {}


def line_of(path, n):
    if path not in _lines:
        with open(path, "rb") as f:
            _lines[path] = f.read().decode("utf-8", "replace").split("\n")
    lines = _lines[path]
    return lines[n - 1].rstrip("\r") if 0 < n <= len(lines) else ""


def files_of(corpus, bin_dir):
    env = {**os.environ, "KORVEX_BIN": bin_dir}
    out = subprocess.run([os.path.join(ROOT, "tools", "corpus-files.sh"), corpus], capture_output=True, check=True,
                         env=env)
    return [f for f in out.stdout.decode().split("\n") if f]


def ctags_name(name):
    name = name.replace("\\\\", "\\")  # PHP namespaces: Foo\\Bar is Foo\Bar
    if name.startswith("operator "):
        rest = name[len("operator "):]
        if rest[:1].isalnum() or rest[:1] == "_":
            return "operator_" + rest.replace(" ", "_")
        return "operator" + rest.replace(" ", "")
    return name


def run_ctags(files, work):
    lst = os.path.join(work, "files")
    with open(lst, "w") as f:
        f.write("\n".join(files) + "\n")
    out = subprocess.run(["ctags", "--sort=no", "-x", "--_xformat=%N\t%K\t%n\t%p\t%F", "-L", lst],
                         capture_output=True, check=True).stdout.decode("utf-8", "replace")
    tags = {}
    scopes = {}
    for line in out.split("\n"):
        parts = line.split("\t")
        if len(parts) == 5:
            tag = (ctags_name(parts[0]), parts[4], int(parts[2]))
            tags.setdefault(parts[1], set()).add(tag)
            scopes[(parts[1], tag)] = parts[3]
    return tags, scopes


def run_parser(parser, flags, files):
    """The records as {(name, path, line): line image}, and the processor
    seconds taken; under --kinds the records as {(name, path, line): {kind:
    line image}}."""
    kinds = "--kinds" in flags
    records = {}
    cpu = 0.0
    for i in range(0, len(files), 500):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        out = subprocess.run([parser, *flags, *files[i:i + 500]], capture_output=True).stdout
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu += (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        for line in out.decode("utf-8", "replace").split("\n"):
            fields = line.split(None, 4 if kinds else 3)
            if len(fields) >= 3 and fields[1].lstrip("-").isdigit():
                # "%-16s %4d %-16s %s": the image follows the third column
                # (under --kinds, the kind and a blank).
                start = max(len(fields[0]), 16) + max(len(fields[1]), 4) + max(len(fields[2]), 16) + 3
                key = (fields[0], fields[2], int(fields[1]))
                if kinds and len(fields) >= 4:
                    records.setdefault(key, {})[fields[3]] = line[start + len(fields[3]) + 1:]
                else:
                    records[key] = line[start:]
    return records, cpu


def yardstick_stops(lang, files, tags):
    """The files where ctags stops partway: [(path, ctags' last line, the
    file's lines, the oracle's names after that line)]."""
    oracle = ORACLE_OF.get(lang)
    if oracle is None:
        return []
    last = {}
    for kind in tags.values():
        for _, path, line in kind:
            last[path] = max(last.get(path, 0), line)
    stops = []
    for path in files:
        found = oracle(path)
        after = sum(1 for n in found if n > last.get(path, 0))
        if after >= STOP_MIN:
            line_of(path, 1)
            lines = _lines[path]
            stops.append((path, last.get(path, 0), len(lines) - (lines[-1] == ""), after))
    return stops


# C and C++, kind by kind: ctags' kinds by the names kdefs-parser gives them.
# A C++ function whose scope is a class, struct or union is a method.
KINDS = ["macro", "type", "enumerator", "variable", "member", "struct", "union", "enum", "function", "class",
         "namespace", "method"]
CTAGS_KINDS = {"typedef": "type"}


def run_ctags_kinds(files, work, lang):
    """ctags' tags as {kind: {(name, path, line)}}, anonymous ones left out."""
    lst = os.path.join(work, "files")
    with open(lst, "w") as f:
        f.write("\n".join(files) + "\n")
    maps = ["--map-C=+.h", "--map-C++=-.h"] if lang == "C" else []
    out = subprocess.run(["ctags", "--sort=no", *maps, "-x", "--_xformat=%N\t%K\t%n\t%F\t%p", "-L", lst],
                         capture_output=True, check=True).stdout.decode("utf-8", "replace")
    tags = {}
    for line in out.split("\n"):
        parts = line.split("\t")
        if len(parts) != 5 or parts[0].startswith("__anon"):
            continue
        kind = CTAGS_KINDS.get(parts[1], parts[1])
        if kind == "function" and parts[4] in ("class", "struct", "union"):
            kind = "method"
        tags.setdefault(kind, set()).add((ctags_name(parts[0]), parts[3], int(parts[2])))
    return tags


def run_parser_kinds(parser, files):
    """-x --kinds records as {kind: {(name, path, line)}}, and the processor
    seconds taken."""
    records = {}
    cpu = 0.0
    for i in range(0, len(files), 500):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        out = subprocess.run([parser, "-x", "--kinds", *files[i:i + 500]], capture_output=True).stdout
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu += (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        for line in out.decode("utf-8", "replace").split("\n"):
            fields = line.split(None, 4)
            if len(fields) >= 4 and fields[1].lstrip("-").isdigit():
                records.setdefault(fields[3], set()).add((fields[0], fields[2], int(fields[1])))
    return records, cpu


def compare_kinds(corpus, files, lang, builds):
    """Per kind: ctags' tags, and for each build (name, kdefs-parser) the
    recall (ctags' tags of the kind that the build reports at the same file,
    line and name, of any kind) and the precision (the build's records of
    the kind that ctags reports, of any kind), with their counts."""
    with tempfile.TemporaryDirectory() as work:
        started = time.monotonic()
        tags = run_ctags_kinds(files, work, lang)
        ctags_seconds = time.monotonic() - started
    every = set().union(*tags.values()) if tags else set()
    ours = {}
    for name, parser in builds:
        recs, cpu = run_parser_kinds(parser, files)
        ours[name] = (recs, set().union(*recs.values()) if recs else set(), cpu)
    print(f"== {corpus} ({lang}): {len(files)} files, ctags {ctags_seconds:.1f} s (wall)")
    head = "".join(f" | {name + ' recall':>22} {name + ' precision':>26}" for name, _ in builds)
    print(f"{'kind':12} {'ctags':>7}{head}")
    for kind in KINDS + sorted(set(tags) - set(KINDS)):
        want = tags.get(kind, set())
        row = f"{kind:12} {len(want):7}"
        for name, _ in builds:
            recs, keys, _ = ours[name]
            mine = recs.get(kind, set())
            r = f"{len(want & keys) / len(want):.3f} ({len(want & keys)})" if want else "-"
            pr = f"{len(mine & every) / len(mine):.3f} ({len(mine & every)}/{len(mine)})" if mine else "-"
            row += f" | {r:>22} {pr:>26}"
        print(row)
    for name, _ in builds:
        recs, keys, cpu = ours[name]
        untold = len(recs.get("-", set()))
        print(f"{name}: {len(keys)} records, {len(keys & every) / max(len(keys), 1):.3f} also ctags', "
              f"{untold} without a kind, {cpu:.2f} s processor")
    # The last build again, without what ctags demonstrably gets wrong.
    name = builds[-1][0]
    recs, keys, _ = ours[name]
    wrong, missed, classes = ctags_errors(tags, recs)
    print(f"{name}, without ctags' errors (shown by class below):")
    for kind in KINDS:
        want = tags.get(kind, set()) - wrong.get(kind, set())
        mine = recs.get(kind, set()) - missed.get(kind, set())
        if not want and not mine:
            continue
        r = f"{len(want & keys) / len(want):.3f} ({len(want & keys)}/{len(want)})" if want else "-"
        pr = f"{len(mine & every) / len(mine):.3f} ({len(mine & every)}/{len(mine)})" if mine else "-"
        print(f"  {kind:12} recall {r:>24}  precision {pr:>24}")
    for cls, (count, example) in sorted(classes.items()):
        print(f"  ctags wrong, {cls}: {count}, e.g. {example[:150]}")


# Where ctags is demonstrably wrong, by tests that anyone can rerun on the
# source line (each class is printed with its count and an example):
#  attribute  ctags takes an attribute macro for the declarator's name: a
#             "__name" or capitals name it reports as a variable, member or
#             typedef that stands after the name we report of that kind on
#             the same line ("u64 jiffies_64 __cacheline_aligned_in_smp"),
#             or alone after a body's "}" ("} __packed;"), which declares
#             nothing;
#  enum init  ctags takes the initialiser of a variable whose type is an
#             enum for the enum's body ("static enum e v[] = { A, B };"):
#             the "enum" it reports there is followed by a declarator and
#             "=", and the enumerators up to the "};" are the initialiser's;
#             so are "enumerators" ctags names by a qualifier
#             ("value_type::zero," gives value_type);
#  else       a definition we report that ctags does not, in an "#else" or
#             "#elif" branch, which ctags does not read (the Linux sources
#             declare bit-fields twice, under "#ifdef __BIG_ENDIAN_BITFIELD"
#             and "#else");
#  local      a variable ctags reports that we do not, on a line inside a
#             function's body: a brace block opened after a parameter list
#             (the head before "{" ends in ")", or in "const", "noexcept",
#             "override", "final", "mutable", "try", or holds "->" after its
#             ")"; no "struct", "class", "union", "enum" or "namespace"
#             before its first "("), or any block inside one; ctags lost the
#             function's head ("inline Platform::String^ string(...)",
#             "float_sort(...)" after "enable_if_c< sizeof(size_t) >= ...")
#             and took its locals for the file's;
#  missed     a function or method we report that ctags does not, whose
#             source has the shape of a definition: the name, its
#             parenthesised parameters, then "{" before any ";" (names in
#             capitals, macros that make definitions, stay counted).
ATTRIBUTE_KINDS = ("variable", "member", "type")


def attribute_name(name):
    return name.startswith("__") or (name.upper() == name and any(c.isalpha() for c in name))


def definition_shape(path, line, name):
    line_of(path, line)
    text = "\n".join(_lines[path][line - 1:line + 60])
    m = re.search(r"(?<![\w~])" + re.escape(name.split("::")[-1]) + r"\s*\(", text)
    if not m:
        return False
    i, depth = m.end(), 1
    while i < len(text) and depth:
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        i += 1
    rest = text[i:i + 2000]
    brace, semi = rest.find("{"), rest.find(";")
    return brace >= 0 and (semi < 0 or brace < semi)


_else = {}
_code = {}

CODE_HEAD_END = ("const", "noexcept", "override", "final", "mutable", "try")


def drop_template_head(head):
    """A declaration's head without its "template <...>" parameter lists,
    whose "class" names no class."""
    while True:
        m = re.match(r"template\s*<", head)
        if not m:
            return head
        depth, i = 1, m.end()
        while i < len(head) and depth:
            depth += {"<": 1, ">": -1}.get(head[i], 0)
            i += 1
        head = head[i:].strip()


def code_lines(path):
    """The lines of a file that stand inside a function's body (see "local"
    above), comments, literals and preprocessor lines left out of the
    reading of braces."""
    if path in _code:
        return _code[path]
    line_of(path, 1)
    text = "\n".join(_lines[path])
    # Blank out comments, literals and directives, keeping the line breaks.
    blank = lambda m: re.sub(r"[^\n]", " ", m.group(0))
    text = re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text, flags=re.S)
    text = re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", blank, text)
    found, stack, head_from, line = set(), [], 0, 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
            if stack and stack[-1][0]:
                found.add(line)
        elif c == "{":
            head = drop_template_head(text[head_from:i].strip())
            first = head.find("(")
            words = re.findall(r"\w+", head[:first] if first >= 0 else head)
            code = bool(stack and stack[-1][0]) or (
                first >= 0 and not set(words) & {"struct", "class", "union", "enum", "namespace"} and
                (head.endswith(")") or head.split()[-1] in CODE_HEAD_END or "->" in head[head.rfind(")"):]))
            stack.append((code, line))
            head_from = i + 1
        elif c in ";}":
            if c == "}" and stack:
                stack.pop()
            head_from = i + 1
    _code[path] = found
    return found



def else_lines(path):
    """The lines of a file that stand in an "#else" or "#elif" branch."""
    if path not in _else:
        line_of(path, 1)
        found, stack = set(), []
        for n, text in enumerate(_lines[path], 1):
            m = re.match(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b", text)
            if m:
                word = m.group(1)
                if word.startswith("if"):
                    stack.append(False)
                elif word in ("elif", "else") and stack:
                    stack[-1] = True
                elif word == "endif" and stack:
                    stack.pop()
            elif any(stack):
                found.add(n)
        _else[path] = found
    return _else[path]


def ctags_errors(tags, ours):
    """ctags' tags shown wrong ({kind: set}) and our records that ctags
    misses for that reason ({kind: set}), each by class with an example."""
    wrong, missed, classes = {}, {}, {}

    def note(cls, example):
        classes.setdefault(cls, [0, example])[0] += 1

    by_line = {}
    for kind, recs in ours.items():
        for name, path, line in recs:
            by_line.setdefault((path, line, kind), []).append(name)
    for kind in ATTRIBUTE_KINDS:
        for t in tags.get(kind, ()):
            name, path, line = t
            if not attribute_name(name):
                continue
            image = line_of(path, line)
            at = re.search(r"(?<!\w)" + re.escape(name) + r"(?!\w)", image)
            ours_here = [n for n in by_line.get((path, line, kind), []) if n != name]
            before = at and any(re.search(r"(?<!\w)" + re.escape(n) + r"(?!\w)", image[:at.start()])
                                for n in ours_here)
            alone = kind != "type" and re.match(r"\s*}\s*" + re.escape(name) + r"\s*(\(.*\))?\s*;", image)
            if before or alone:
                wrong.setdefault(kind, set()).add(t)
                for n in ours_here:
                    missed.setdefault(kind, set()).add((n, path, line))
                note("attribute", f"{os.path.basename(path)}:{line}: {image.strip()}")
    for name, path, line in tags.get("enum", ()):
        image = line_of(path, line)
        if not re.search(r"\benum\s+" + re.escape(name) + r"\b[\s\w*]*?\w+\s*(\[[^\]]*\])?\s*=", image):
            continue
        end = line
        while end < line + 2000 and not re.search(r"}\s*;", line_of(path, end)):
            end += 1
        for t in tags.get("enumerator", ()):
            if t[1] == path and line <= t[2] <= end:
                wrong.setdefault("enumerator", set()).add(t)
                note("enum init", f"{os.path.basename(path)}:{line}: {image.strip()}")
    for t in tags.get("enumerator", ()):
        image = line_of(t[1], t[2])
        if re.search(r"(?<!\w)" + re.escape(t[0]) + r"\s*::", image) and t not in wrong.get("enumerator", ()):
            wrong.setdefault("enumerator", set()).add(t)
            note("enum init", f"{os.path.basename(t[1])}:{t[2]}: {image.strip()}")
    keys = set().union(*ours.values()) if ours else set()
    for t in tags.get("variable", ()):
        if t not in keys and t[2] in code_lines(t[1]):
            wrong.setdefault("variable", set()).add(t)
            note("local", f"{os.path.basename(t[1])}:{t[2]}: {line_of(t[1], t[2]).strip()}")
    every = set().union(*tags.values()) if tags else set()
    for kind, recs in ours.items():
        for r in recs:
            if r not in every and r[2] in else_lines(r[1]):
                missed.setdefault(kind, set()).add(r)
                note("else", f"{os.path.basename(r[1])}:{r[2]}: {line_of(r[1], r[2]).strip()}")
    for kind in ("function", "method"):
        for r in ours.get(kind, ()):
            name, path, line = r
            if r in every or attribute_name(name) or r in missed.get(kind, ()):
                continue
            if definition_shape(path, line, name):
                missed.setdefault(kind, set()).add(r)
                note("missed", f"{os.path.basename(path)}:{line}: {line_of(path, line).strip()}")
    return wrong, missed, classes


def sample(files, n):
    """About n of the files, the same every time: evenly spaced."""
    if n <= 0 or n >= len(files):
        return files
    step = len(files) / n
    return [files[int(i * step)] for i in range(n)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--baseline", help="C and C++: another build's directory, compared in the same table")
    ap.add_argument("--sample", type=int, default=0, help="about this many of the files, evenly spaced")
    ap.add_argument("corpora", nargs="+")
    opts = ap.parse_args()
    parser = os.path.join(opts.bin, "kdefs-parser")
    for corpus in opts.corpora:
        files = sample(files_of(corpus, opts.bin), opts.sample)
        lang = language(files)
        if lang in ("C", "C++"):
            builds = ([("before", os.path.join(opts.baseline, "kdefs-parser"))] if opts.baseline else []) + \
                [("after" if opts.baseline else "-x", parser)]
            compare_kinds(corpus, files, lang, builds)
            continue
        with tempfile.TemporaryDirectory() as work:
            started = time.monotonic()
            tags, scopes = run_ctags(files, work)
            ctags_seconds = time.monotonic() - started
        every = set().union(*tags.values()) if tags else set()
        classic, x = {}, {}
        times = {"classic": [], "-x": []}
        for r in range(opts.rounds):
            order = [("classic", []), ("-x", ["-x"])]
            for name, flags in (order if r % 2 == 0 else order[::-1]):
                recs, cpu = run_parser(parser, flags, files)
                times[name].append(cpu)
                if name == "classic":
                    classic = recs
                else:
                    x = recs
        # The kinds, from one more run: --kinds is not timed.
        x_kinds, _ = run_parser(parser, ["-x", "--kinds"], files)
        told = any(k != "-" for by_kind in x_kinds.values() for k in by_kind)
        print(f"== {corpus}: {len(files)} files, ctags {ctags_seconds:.1f} s (wall)")
        print(f"{'ctags kind':32} {'ctags':>8} {'classic':>8} {'-x':>8}   (recall){'':4}"
              f"{'kind':>12} {'records':>8} {'precision':>9}")
        stops = yardstick_stops(lang, files, tags)
        left_out = {path for path, *_ in stops}
        counted_out = []
        for group, kinds, test, ours in GROUPS[lang]:
            want = {t for k in kinds for t in tags.get(k, set())
                    if test is None or test(t[0], line_of(t[1], t[2]), scopes[(k, t)])}
            for what, wrong in CTAGS_WRONG.get((lang, ours), []):
                dropped = {t for t in want if wrong(t[0], line_of(t[1], t[2]))}
                want -= dropped
                counted_out.append((ours, "ctags reports", what, len(dropped)))
            held = want & x.keys()
            mine = set()
            if ours is not None and told:
                held = {t for t in want if ours in x_kinds.get(t, {})}
                counts = KIND_PRECISION_OF.get((lang, ours))
                mine = {t for t, by_kind in x_kinds.items()
                        if ours in by_kind and t[1] not in left_out and (counts is None or counts(t[0], by_kind[ours]))}
                for what, missed in CTAGS_MISSES.get((lang, ours), []):
                    dropped = {t for t in mine - want if missed(t[0], x_kinds[t][ours])}
                    mine -= dropped
                    counted_out.append((ours, "ctags misses", what, len(dropped)))
            line = f"{group:32} {len(want):8} "
            line += f"{len(want & classic.keys()) / len(want):8.3f} {len(held) / len(want):8.3f}" if want else \
                f"{'-':>8} {'-':>8}"
            if mine:
                line += f"{'':15}{ours:>12} {len(mine):8} {len(mine & want) / len(mine):9.3f}"
            if want or mine:
                print(line)
        for ours, verb, what, n in counted_out:
            print(f"counted out of {ours}: {n} where {verb} {what}")
        counted = PRECISION_OF.get(lang)
        for name, recs in (("classic", classic), ("-x", x)):
            keys = {k for k, image in recs.items() if counted is None or counted(k[0], image)}
            if keys:
                print(f"precision {name:22} {len(keys):8} records, {len(keys & every) / len(keys):.3f} also ctags'")
            kept = {k for k in keys if k[1] not in left_out}
            if stops and kept:
                label = f"{name}, {len(stops)} files out"
                print(f"precision {label:22} {len(kept):8} records, {len(kept & every) / len(kept):.3f} also ctags'")
        if stops:
            top = os.path.commonpath(files) if len(files) > 1 else os.path.dirname(files[0])
            print(f"left out, where ctags reports nothing past a line while a regular expression finds at least "
                  f"{STOP_MIN} labels and .macro names after it:")
            for path, last, lines, after in stops:
                ours = sum(1 for k, image in x.items()
                           if k[1] == path and k[2] > last and (counted is None or counted(k[0], image)))
                print(f"  {os.path.relpath(path, top)}: ctags' last tag at line {last} of {lines}; "
                      f"{after} names after it by the regular expression, {ours} records of -x")
        c, e = statistics.median(times["classic"]), statistics.median(times["-x"])
        print(f"processor time: classic {c:.2f} s, -x {e:.2f} s, ratio {e / c:.3f} (median of {opts.rounds} rounds)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
