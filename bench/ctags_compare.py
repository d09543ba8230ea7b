#!/usr/bin/env python3
"""Definitions of kdefs-parser, classic and under -x, against Universal
Ctags' over a corpus: recall per ctags kind (the share of ctags' tags of that
kind that kdefs-parser reports at the same file, line and name), precision
(the share of kdefs-parser's records that ctags reports under any kind), and
the processor time of -x against the classic definition mode (median of
interleaved rounds).

Where a group names a kind of kdefs-parser's (-x --kinds), its -x recall
counts only records of that kind, and a precision of that kind follows: the
share of -x records of the kind that ctags reports at the same file, line
and name among the group's tags. A build whose records tell no kind ("-")
is compared by position alone.

  bench/ctags_compare.py [--bin DIR] [--rounds N] CORPUS|TREE ...
        (boost, jdk, wordpress and linux-asm are the corpora this is made
        for; tools/deps.sh bench installs ctags)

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
    "C++": [("functions and methods", {"function"}, None, None),
            ("classes, structs, namespaces", {"class", "struct", "namespace"}, None, None),
            ("unions", {"union"}, None, None), ("enums", {"enum"}, None, None)],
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
    return {".java": "Java", ".php": "PHP", ".s": "Asm", ".S": "Asm"}.get(suffix, "C++")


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("corpora", nargs="+")
    opts = ap.parse_args()
    parser = os.path.join(opts.bin, "kdefs-parser")
    for corpus in opts.corpora:
        files = files_of(corpus, opts.bin)
        lang = language(files)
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
