#!/usr/bin/env bash
# Times kdefs-parser over whole corpora against `cat` (the floor: reading
# the files), `wc -l` and Universal Ctags (`ctags --sort=no -f /dev/null`)
# over the same files, and prints per corpus the processor time (user +
# system, of every process a command starts) of each command and the ratios
# against their targets (GNU cat takes a fresh buffer for each file, whose
# page faults cost it more than the reading of small files):
#   definitions / cat        <= 2      (every corpus)
#   definitions / wc -l      <= 1.6    (every corpus)
#   ctags / definitions      >= 6      (every corpus)
#   -r / definitions         <= 1.3    (the JDK; the others for information)
#   -s / definitions                   (for information)
#   one pass / -r + -s                 -r --output-symbols, as the indexer
#                                      runs it, against -r and -s apart
# -r and -s read a KDEFS made from the corpus' definitions sorted by name, as
# tools/tag-tree.sh and the indexer make it. Every command goes through
# xargs, as the indexer runs the parser.
#
# The machine's speed drifts by 20-30% within a minute, so each corpus is
# timed in ROUNDS rounds (default 5): a round runs every command once, the
# order rotating from round to round, and each time printed is the median of
# its rounds. BASELINE=PATH (another build's kdefs-parser, e.g. of an earlier
# commit) is timed in the same rounds in every mode, and the ratios of this
# build to it printed.
#
#   bench/parser.sh [CORPUS|TREE ...]   default: every corpus of
#                                       tools/corpus.sh (linux-c include
#                                       boost jdk wordpress linux-asm)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" bench
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target kdefs-parser mkkdefs sort >/dev/null

rounds=${ROUNDS:-5}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "parser.sh: ROUNDS must be a positive number: '$rounds'" >&2; exit 2; }
if [[ -n ${BASELINE:-} && ! -x $BASELINE ]]; then
  echo "parser.sh: BASELINE is no program: '$BASELINE'" >&2; exit 2
fi
[ $# -gt 0 ] || set -- linux-c include boost jdk wordpress linux-asm

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kp=$root/build/kdefs-parser
for corpus in "$@"; do
  dir=$work/$(basename "$corpus")
  mkdir -p "$dir"
  "$root/tools/corpus-files.sh" "$corpus" > "$dir/files"
  xargs -d '\n' -a "$dir/files" "$kp" | "$root/build/sort" -k1,1 | cut -d' ' -f1 | "$root/build/mkkdefs" "$dir/KDEFS"
done

python3 - "$rounds" "$kp" "${BASELINE:-}" "$work" "$@" <<'PY'
import os, resource, statistics, subprocess, sys

rounds, kp, baseline, work = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
corpora = sys.argv[5:]

def cpu_time(label, command, env):
    """User + system time of the command and everything it starts."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    status = subprocess.run(command, shell=True, env=env).returncode
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    # ctags ends with a failure status for a file it cannot read as it
    # expects; that is its business.
    if status != 0 and label != "ctags":
        sys.exit("parser.sh: failed with status %d: %s" % (status, command))
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime

targets = [("definitions / cat", "definitions", "cat", "<=", 2.0, None),
           ("definitions / wc -l", "definitions", "wc -l", "<=", 1.6, None),
           ("ctags / definitions", "ctags", "definitions", ">=", 6.0, None),
           ("-r / definitions", "-r", "definitions", "<=", 1.3, "jdk"),
           ("-s / definitions", "-s", "definitions", None, None, None),
           ("one pass / -r + -s", "-r -s one pass", "-r + -s", None, None, None),
           ("definitions / baseline", "definitions", "baseline definitions", None, None, None),
           ("-r / baseline", "-r", "baseline -r", None, None, None),
           ("-s / baseline", "-s", "baseline -s", None, None, None)]
for corpus in corpora:
    name = os.path.basename(corpus)
    files = os.path.join(work, name, "files")
    env = dict(os.environ, KDEFSDBPATH=os.path.join(work, name))
    each = "xargs -d '\\n' -a '%s' " % files
    commands = [("cat", each + "cat > /dev/null"),
                ("wc -l", each + "wc -l > /dev/null"),
                ("definitions", each + "'%s' > /dev/null" % kp),
                ("-r", each + "'%s' -r > /dev/null" % kp),
                ("-s", each + "'%s' -s > /dev/null" % kp),
                ("-r -s one pass", each + "'%s' -r --output-symbols=/dev/null > /dev/null" % kp),
                ("ctags", each + "ctags --sort=no -f /dev/null 2> /dev/null")]
    if baseline:
        commands += [("baseline definitions", each + "'%s' > /dev/null" % baseline),
                     ("baseline -r", each + "'%s' -r > /dev/null" % baseline),
                     ("baseline -s", each + "'%s' -s > /dev/null" % baseline)]
    times = {label: [] for label, _ in commands}
    for r in range(rounds):
        k = r % len(commands)
        for label, command in commands[k:] + commands[:k]:
            times[label].append(cpu_time(label, command, env))
    median = {label: statistics.median(t) for label, t in times.items()}
    median["-r + -s"] = median["-r"] + median["-s"]
    with open(files) as f:
        count = sum(1 for _ in f)
    print("%s: %d files, processor time in seconds, median of %d rounds" % (name, count, rounds))
    for label, _ in commands:
        print("  %-22s %8.3f" % (label, median[label]))
    for title, num, den, sense, target, only in targets:
        if num not in median or den not in median or median[den] == 0:
            continue
        ratio = median[num] / median[den]
        verdict = ""
        if sense and (only is None or only == name):
            met = ratio <= target if sense == "<=" else ratio >= target
            verdict = "  target %s %.1f: %s" % (sense, target, "met" if met else "MISSED")
        print("  %-22s %8.2f%s" % (title, ratio, verdict))
    sys.stdout.flush()
PY
