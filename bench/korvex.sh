#!/usr/bin/env bash
# Times korvex over a large tree and checks what it makes:
# - a full index on one core (pinned to it) and on every core, in
#   interleaved rounds (each round runs both, in turns of order), with the
#   medians of wall and processor time, the speed-up and the phases
#   (KORVEX_TIMING); the two indexes must be equal (tools/set-digest.sh);
# - the index's size, file by file, against the bytes of the files indexed;
# - an update after each kind of change: a one-line edit that keeps every
#   name, a name removed, a file renamed, added and removed. The kinds take
#   turns in interleaved rounds; a kind whose first update costs more than a
#   quarter of a full index and more than 2 s (when the set of defined names
#   changed, every file is tagged again) runs once. Each kind's first update, and the
#   index after the last round, must equal a fresh index of the tree;
# - queries (the median of interleaved rounds), with names of the Linux
#   sources where the index has them and else names taken from the index.
# The tree is copied first, since the updates change it. A check that fails
# ends the run with status 1 and keeps its work directory for a look.
#
#   bench/korvex.sh [TREE|CORPUS] [ROUNDS] [INDEX_ROUNDS]
#   default: the linux-c corpus's tree, 5 query rounds, 3 index rounds
#   (INDEX_ROUNDS is also the rounds of updates)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" bench
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target korvex kdefs-parser sort mkkdefs >/dev/null
korvex=$root/build/korvex

tree=${1:-linux-c}
rounds=${2:-5}
index_rounds=${3:-3}
for n in "$rounds" "$index_rounds"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number: '$n'" >&2; exit 2; }
done
if [ ! -d "$tree" ]; then
  # A corpus: the directory that holds all of its files.
  tree=$("$root/tools/corpus.sh" "$tree" | python3 -c 'import os, sys; print(os.path.commonpath(sys.stdin.read().splitlines()))')
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/korvex-bench.XXXXXX")
work=$(cd "$work" && pwd)
trap 'if [ -e "$work/keep" ]; then echo "korvex.sh: kept $work for a look (remove it when done)" >&2; else rm -rf "$work"; fi' EXIT
cp -a "$tree" "$work/tree"
rm -rf "$work/tree/.korvex"

python3 - "$korvex" "$root/tools/set-digest.sh" "$work" "$(nproc)" "$rounds" "$index_rounds" <<'PY'
import collections, hashlib, os, re, shutil, statistics, subprocess, sys, tempfile, time

korvex, set_digest, work = sys.argv[1], sys.argv[2], sys.argv[3]
cores, rounds, index_rounds = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
tree = os.path.join(work, "tree")
index = os.path.join(tree, ".korvex")
current = os.path.join(index, ".current")
med = statistics.median


def fail(message):
    open(os.path.join(work, "keep"), "w").close()
    sys.exit("korvex.sh: " + message)


def timed(command, env=None):
    """Wall and processor time (of the command and what it waited for),
    standard output and error of COMMAND; dies when it fails."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        t = time.perf_counter()
        p = subprocess.Popen(command, stdout=out, stderr=err, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        output, errors = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    if p.returncode != 0:
        fail("%s failed (status %d): %s" % (" ".join(command), p.returncode, errors.strip()))
    return wall, usage.ru_utime + usage.ru_stime, output, errors


def digest(index_dir):
    r = subprocess.run([set_digest, korvex, index_dir], stdout=subprocess.PIPE, text=True)
    if r.returncode != 0:
        fail("tools/set-digest.sh failed on %s" % index_dir)
    return r.stdout.splitlines()


def differing(a, b):
    """The files whose digests differ between two listings of set-digest."""
    names = []
    for x, y in zip(a, b):
        if x != y:
            parts_x, parts_y = x.split(), y.split()
            if parts_x[0] in ("DEFS", "REFS", "SYMS") and len(parts_x) == len(parts_y) == 6:
                for i, what in ((1, "as lines"), (3, "stored"), (5, "list")):
                    if parts_x[i] != parts_y[i]:
                        names.append("%s %s" % (parts_x[0], what))
            else:
                names.append(parts_x[0])
    return names


def cat(output):
    """The records of OUTPUT of the tree's index, as lines."""
    p = subprocess.Popen([korvex, "cat", "--index", index, output], stdout=subprocess.PIPE)
    for line in p.stdout:
        yield line.decode(errors="replace").rstrip("\n")
    if p.wait() != 0:
        fail("korvex cat %s failed" % output)


def print_now(text=""):
    print(text)
    sys.stdout.flush()


# The full index: one core (taskset) and every core, interleaved.
one = os.path.join(work, "one")
runs = {"one": ["taskset", "-c", "0", korvex, "index", "-j", "1", "--output", one, tree],
        "all": [korvex, "index", "-j", str(cores), tree]}
phase = re.compile(r"korvex: time: (.{15}) +([\d.]+) s to +([\d.]+) s, processor +([\d.]+) s")
wall = {k: [] for k in runs}
cpu = {k: [] for k in runs}
phases = {k: {} for k in runs}
loads = [os.getloadavg()[0]]
for r in range(index_rounds):
    for k in (list(runs) if r % 2 == 0 else list(reversed(list(runs)))):
        w, c, _, err = timed(runs[k], env={**os.environ, "KORVEX_TIMING": "1"})
        wall[k].append(w)
        cpu[k].append(c)
        for m in phase.finditer(err):
            phases[k].setdefault(m.group(1).strip(), []).append(
                (float(m.group(2)), float(m.group(3)), float(m.group(4))))
    loads.append(os.getloadavg()[0])
a, b = digest(one), digest(index)
if a != b:
    fail("the index on one core and on %d cores differ: %s" % (cores, ", ".join(differing(a, b))))
shutil.rmtree(one)
full = med(wall["all"])
print_now(f"index ({index_rounds} rounds, load average {min(loads):.1f} to {max(loads):.1f} on {cores} cores;"
          " the two indexes equal):")
for k, label in (("one", "1 core"), ("all", f"{cores} cores")):
    print(f"  {label:9} wall {med(wall[k]):6.1f} s (min {min(wall[k]):.1f}), processor {med(cpu[k]):6.1f} s")
print(f"  speed-up  {med(wall['one']) / full:.2f} (medians of wall time); "
      f"{med(cpu['all']) / full:.2f} cores busy on average")
for k, label in (("all", f"{cores} cores"), ("one", "1 core")):
    print(f"  phases on {label} (medians: from, to, processor):")
    for name, spans in sorted(phases[k].items(), key=lambda kv: (kv[0] == "all", med(s[0] for s in kv[1]))):
        print(f"    {name:16} {med(s[0] for s in spans):6.1f} s to {med(s[1] for s in spans):6.1f} s, "
              f"processor {med(s[2] for s in spans):6.1f} s")

# The index's size against the sources'.
with open(os.path.join(current, "FILES"), "rb") as f:
    files = [p.decode(errors="surrogateescape") for p in f.read().split(b"\0")[:-1]]
source = sum(os.stat(os.path.join(tree, p)).st_size for p in files)
sizes = sorted((os.lstat(os.path.join(current, n)).st_size, n) for n in os.listdir(current))
total = sum(s for s, _ in sizes)
print_now(f"index size: {total} bytes ({total / 2**20:.1f} MiB) for {len(files)} files of {source} bytes "
          f"({source / 2**20:.1f} MiB): {total / source:.3f} of the sources")
for s, n in reversed(sizes):
    print(f"  {n:12} {s:14} bytes  {s / source:7.3f} of the sources  {100 * s / total:5.1f}% of the index")
sys.stdout.flush()

# What the updates change: files of plain names, each changed by one kind
# only, spread over the tree.
plain = re.compile(r"^\./[A-Za-z0-9_./+-]+$")
cfamily = (".c", ".h", ".cc", ".cpp", ".cxx", ".hh", ".hpp", ".hxx", ".java", ".y")
eligible = [p for p in files if plain.match(p) and os.path.isfile(os.path.join(tree, p))]
defined = collections.Counter()
defs_of = collections.defaultdict(list)
for line in cat("DEFS"):
    parts = line.split(None, 3)
    if len(parts) < 3:
        continue
    defined[parts[0]] += 1
    if len(parts) == 4 and parts[1].isdigit():
        # Only a directive's text is of use below; Linux has a million records.
        text = parts[3] if parts[3].lstrip().startswith("#") else ""
        defs_of[parts[2]].append((parts[0], int(parts[1]), text))
with_defs = [p for p in eligible if defs_of.get(p)]
used = set()


def spread(candidates, k):
    """Up to K of CANDIDATES, spread over them, none used yet."""
    candidates = [c for c in candidates if c not in used]
    picked = []
    for i in range(min(k, len(candidates))):
        c = candidates[int((i + 0.5) * len(candidates) / min(k, len(candidates)))]
        if c not in picked:
            picked.append(c)
    used.update(picked)
    return picked


def median_sized(candidates):
    candidates = sorted((os.stat(os.path.join(tree, p)).st_size, p) for p in candidates if p not in used)
    if not candidates:
        return None
    p = candidates[len(candidates) // 2][1]
    used.add(p)
    return p


def read_lines(path):
    with open(os.path.join(tree, path), "rb") as f:
        return f.read().decode(errors="surrogateescape").split("\n")


def write_lines(path, lines):
    with open(os.path.join(tree, path), "wb") as f:
        f.write("\n".join(lines).encode(errors="surrogateescape"))


# (a) a comment appended to a file: every name stays.
edited = "./kernel/fork.c" if "./kernel/fork.c" in eligible else (
    median_sized([p for p in with_defs if p.endswith(cfamily)]) or median_sized(eligible))
used.add(edited)


def append_comment(r):
    with open(os.path.join(tree, edited), "rb") as f:
        text = f.read()
    comment = "// edited %d\n" % r if edited.endswith(".php") else "/* edited %d */\n" % r
    with open(os.path.join(tree, edited), "ab") as f:
        f.write((b"\n" if text and not text.endswith(b"\n") else b"") + comment.encode())
    return f"a comment appended to {edited}"


# (b) a name removed: the line of a one-line #define of a name defined once,
# or else a name defined once renamed throughout its file.
def single_define(p):
    for name, line, text in defs_of[p]:
        if defined[name] == 1 and re.match(r"\s*#\s*define\s+" + re.escape(name) + r"\b", text) \
                and not text.rstrip().endswith("\\"):
            return name, line, text
    return None


defines = {p: single_define(p) for p in with_defs}
removed_names = [(p, defines[p]) for p in spread([p for p in with_defs if defines[p]], index_rounds)]
if not removed_names:
    renamable = [p for p in with_defs
                 if any(defined[n] == 1 and re.fullmatch(r"[A-Za-z_]\w*", n) for n, _, _ in defs_of[p])]
    for p in spread(renamable, index_rounds):
        name = next(n for n, _, _ in defs_of[p] if defined[n] == 1 and re.fullmatch(r"[A-Za-z_]\w*", n))
        removed_names.append((p, (name, None, None)))


def remove_name(r):
    p, (name, line, text) = removed_names[r]
    lines = read_lines(p)
    if line is not None:
        if lines[line - 1].rstrip() != text.rstrip():
            fail(f"line {line} of {p} is not the definition of {name} that DEFS gives: {text!r}")
        del lines[line - 1]
        write_lines(p, lines)
        return f"line {line} of {p} deleted ({text.strip()})"
    write_lines(p, [re.sub(r"\b%s\b" % re.escape(name), name + "_renamed", s) for s in lines])
    return f"{name} renamed {name}_renamed throughout {p}"


# (c) a file renamed, again each round; (d) a copy of a file added under a
# new name; (e) a file removed.
renamed = [median_sized([p for p in with_defs if p.endswith(cfamily)]) or median_sized(with_defs)]


def new_name(path, tag):
    base, suffix = os.path.splitext(path)
    return f"{base}_{tag}{suffix}"


def rename_file(r):
    old = renamed[-1]
    new = new_name(renamed[0], "renamed%d" % (r + 1))
    os.rename(os.path.join(tree, old), os.path.join(tree, new))
    renamed.append(new)
    return f"{old} renamed {new}"


def add_file(r):
    new = new_name(edited, "copy%d" % (r + 1))
    shutil.copyfile(os.path.join(tree, edited), os.path.join(tree, new))
    return f"{edited} copied to {new}"


removed_files = spread(with_defs, index_rounds)


def remove_file(r):
    os.unlink(os.path.join(tree, removed_files[r]))
    return f"{removed_files[r]} removed"


kinds = [("a", "one-line edit, names kept", append_comment, index_rounds if edited else 0),
         ("b", "a name removed", remove_name, len(removed_names)),
         ("c", "a file renamed", rename_file, index_rounds if renamed[0] else 0),
         ("d", "a file added", add_file, index_rounds if edited else 0),
         ("e", "a file removed", remove_file, len(removed_files))]
for key, label, _, n in kinds:
    if n == 0:
        print_now(f"update ({key}) {label}: no file in the tree to change so")


def kdefs_digest():
    with open(os.path.join(current, "KDEFS"), "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def check_fresh(what):
    """The tree's index must be what a fresh index of the tree gives."""
    fresh = os.path.join(work, "fresh")
    timed([korvex, "index", "-j", str(cores), "--output", fresh, tree])
    a, b = digest(index), digest(fresh)
    if a != b:
        fail("the update after %s differs from a fresh index of the tree: %s\n  update: %s\n  fresh:  %s"
             % (what, ", ".join(differing(a, b)), "\n          ".join(a), "\n          ".join(b)))
    shutil.rmtree(fresh)


times = {key: [] for key, *_ in kinds}
names_changed = {key: False for key, *_ in kinds}
changes = []
active = [k for k in kinds if k[3] > 0]
for r in range(index_rounds):
    turn = [k for k in active if len(times[k[0]]) == r and r < k[3]]
    if not turn:
        break
    turn = turn[r % len(turn):] + turn[:r % len(turn)]
    for key, label, change, _ in turn:
        before = kdefs_digest()
        what = f"({key}) {change(r)}"
        w, c, out, _ = timed([korvex, "update", "--index", index])
        times[key].append((w, c))
        changes.append((what, f"{w:.2f} s, {out.strip()}"))
        names_changed[key] |= kdefs_digest() != before
        if r == 0:
            check_fresh(what)
    # A kind that costs about as much as a full index runs once.
    if r == 0:
        active = [k for k in active if times[k[0]] and times[k[0]][0][0] <= max(full / 4, 2.0)]
if changes:
    check_fresh("every change: " + "; ".join(what for what, _ in changes))

print_now(f"update after each kind of change (wall and processor time; each kind's first update and the "
          f"last one checked equal to a fresh index; full index {full:.1f} s on {cores} cores):")
for key, label, _, _ in kinds:
    t = times[key]
    if not t:
        continue
    w, c = med(x[0] for x in t), med(x[1] for x in t)
    how = f"median of {len(t)}" if len(t) > 1 else "one run"
    names = "names changed" if names_changed[key] else "names kept"
    print(f"  ({key}) {label:26} wall {w:7.2f} s  processor {c:7.2f} s  {how:12} {names:14}"
          f"{full / w:7.1f} times faster than index")
print("  changes, in order:")
for what, result in changes:
    print(f"    {what}: {result}")
sys.stdout.flush()

# Queries: names of the Linux sources, or else of the index.
def counts(output):
    c = collections.Counter()
    for line in cat(output):
        name = line.split(" ", 1)[0]
        if name:
            c[name] += 1
    return c


cache = {}


def count(output):
    if output not in cache:
        cache[output] = counts(output)
    return cache[output]


def found(query):
    return subprocess.run([korvex, query[0], "--index", index, *query[1:]],
                          stdout=subprocess.DEVNULL).returncode == 0


def most_referenced(among=None):
    refs = count("REFS")
    for name, _ in refs.most_common():
        if among is None or name in among:
            return name
    return None


def widest_prefix():
    """The name, of four characters or more, that begins the most other
    referenced names' records (as spin_lock does spin_lock_irqsave...)."""
    refs = count("REFS")
    best, best_records = None, 0
    stack = []  # [name, records under it, other names under it]
    def close(entry):
        nonlocal best, best_records
        if entry[2] > 0 and len(entry[0]) >= 4 and entry[1] > best_records:
            best, best_records = entry[0], entry[1]
        if stack:
            stack[-1][1] += entry[1]
            stack[-1][2] += entry[2] + 1
    for name in sorted(refs, key=lambda n: n.encode(errors="surrogateescape")):
        while stack and not name.startswith(stack[-1][0]):
            close(stack.pop())
        stack.append([name, refs[name], 0])
    while stack:
        close(stack.pop())
    return best


def macro():
    defs = count("DEFS")
    macros = {n for p, ds in defs_of.items() for n, _, text in ds if re.match(r"\s*#\s*define\b", text)}
    macros &= set(defs)
    return most_referenced(macros) if macros else most_referenced(set(defs))


has_syms = os.path.exists(os.path.join(current, "SYMS"))
queries = [(["def", "kmalloc"], lambda: ["def", most_referenced(set(count("DEFS")))]),
           (["ref", "kmalloc"], lambda: ["ref", most_referenced()]),
           (["ref", "--prefix", "spin_lock"], lambda: ["ref", "--prefix", widest_prefix()]),
           (["sym", "jiffies"], lambda: ["sym", count("SYMS").most_common(1)[0][0]] if count("SYMS") else None),
           (["def", "ETH_ALEN"], lambda: ["def", macro()])]
chosen = []
for query, other in queries:
    if query[0] == "sym" and not has_syms:
        continue
    if not found(query):
        query = other()
        if not query or None in query:
            continue
    chosen.append(query)
qtimes = [[] for _ in chosen]
for r in range(rounds):
    order = list(range(len(chosen)))
    order = order[r % len(order):] + order[:r % len(order)]
    for i in order:
        t = time.perf_counter()
        subprocess.run([korvex, chosen[i][0], "--index", index, *chosen[i][1:]], stdout=subprocess.DEVNULL)
        qtimes[i].append(time.perf_counter() - t)
print(f"queries (medians of {rounds} interleaved rounds):")
for i, q in enumerate(chosen):
    lines = subprocess.run([korvex, q[0], "--index", index, *q[1:]], stdout=subprocess.PIPE).stdout.count(b"\n")
    print("  korvex %-32s %8d lines  median %7.1f ms" % (" ".join(q), lines, med(qtimes[i]) * 1000))
PY
