# sort: batches, runs through temporary files, merging, -u, -o, and
# arbitrary bytes in every mode. Expected outputs of the large cases are
# computed here with Python's sort of the same lines as bytes (whole-line
# order is a byte comparison that counts the end-of-line byte).
import random


def lines_sorted(data, eol=b"\n"):
    parts = data.split(eol)
    if parts[-1] == b"":
        parts.pop()
    return b"".join(sorted(p + eol for p in parts))


def first_of_each_key(data):
    # The first line in input order of each 6-byte key, in key order.
    first = {}
    for line in data.splitlines(keepends=True):
        first.setdefault(line[:6], line)
    return b"".join(first[k] for k in sorted(first))


def short_lines(count, seed):
    rnd = random.Random(seed)
    return b"".join(b"%06d %s\n" % (rnd.randrange(10 ** 6), b"x" * rnd.randrange(8)) for _ in range(count))


def exact_batch():
    # 524288 bytes exactly (one full buffer), 16-byte lines.
    rnd = random.Random(7)
    return b"".join(b"%015d\n" % rnd.randrange(10 ** 15) for _ in range(524288 // 16))


ONE_BATCH = exact_batch()
BATCH_PLUS_LINE = ONE_BATCH + b"000000000000000\n"
TWO_RUNS = short_lines(20000, 1)             # 16384 lines, then 3616
MANY_RUNS = short_lines(200000, 2)           # about 2.6 MB: many runs, two merge passes
BIG_LINE = b"m" * (3 * 1024 * 1024 + 17) + b"\n"
WITH_BIG_LINE = b"z\n" + BIG_LINE + b"a\n" + b"m\n"
ODD_BYTES = b"b\x00z\nb\x00a\n\xff\xfe\n\x80\na\r\nA\r\n\ta\n\x7f\n"
LONG_RUN_CRLF = b"".join(b"%d\r\n" % i for i in range(30000, 0, -1))

# -m over 40 files: file i holds keys 0..99 stepping by 1 with a tag naming
# the file, so equal keys come from several inputs.
MERGE_FILES = {f"in{i:02d}": b"".join(b"%03d f%02d\n" % (k, i) for k in range(i % 3, 100, 3)) for i in range(40)}
MERGE_ARGS = " ".join(sorted(MERGE_FILES))


def merge_expected(unique=False):
    rows = []
    for i, name in enumerate(sorted(MERGE_FILES)):
        for n, line in enumerate(MERGE_FILES[name].splitlines(keepends=True)):
            rows.append((line[:3], i, n, line))
    rows.sort()
    out, last = [], None
    for key, _, _, line in rows:
        if unique and key == last:
            continue
        out.append(line)
        last = key
    return b"".join(out)


# Batches of lines for orders that are total hold up to 49152 lines (and
# 2 MiB); a merge takes up to 192 inputs.
WIDE_LINES = 49152
WIDE_ONE_BATCH = short_lines(WIDE_LINES, 3)
WIDE_TWO_RUNS = short_lines(WIDE_LINES + 1, 3)
WIDE_TWO_RUNS_KEYED = short_lines(2 * WIDE_LINES + 5, 4)
# -m over 300 files: more than one merge takes, so a first pass merges just
# enough of the first files to leave 192 for the final merge.
WIDE_MERGE_FILES = {f"m{i:03d}": b"".join(b"%04d m%03d\n" % (k, i) for k in range(i % 7, 1000, 97))
                    for i in range(300)}
WIDE_MERGE_ARGS = " ".join(sorted(WIDE_MERGE_FILES))


def wide_merge_expected():
    rows = []
    for i, name in enumerate(sorted(WIDE_MERGE_FILES)):
        for n, line in enumerate(WIDE_MERGE_FILES[name].splitlines(keepends=True)):
            rows.append((line[:4], i, n, line))
    rows.sort()
    return b"".join(r[3] for r in rows)


CASES = [
    {"name": "empty-input", "args": "sort", "stdin": ""},
    {"name": "empty-input-creates-output", "args": "sort -o out", "after": {"out": ""}},
    {"name": "empty-file-among-files", "args": "sort e f", "files": {"e": "", "f": "b\na\n"}, "stdout": "a\nb\n"},
    {"name": "no-final-newline", "args": "sort", "stdin": "b\na", "stdout": "a\nb\n"},
    {"name": "no-final-newline-merge", "args": "sort -m f g", "files": {"f": "a\nc", "g": "b"},
     "stdout": "a\nb\nc\n"},
    {"name": "tab-before-newline", "args": "sort", "stdin": "a\n\ta\na\t\n", "stdout": "\ta\na\t\na\n"},
    {"name": "odd-bytes", "args": "sort", "stdin": ODD_BYTES, "stdout": lines_sorted(ODD_BYTES)},
    {"name": "odd-bytes-unique-reverse", "args": "sort -ur", "stdin": ODD_BYTES + ODD_BYTES,
     "stdout": b"".join(reversed(lines_sorted(ODD_BYTES).splitlines(keepends=True)))},
    {"name": "z-records", "args": "sort -z", "stdin": b"b\nx\x00a\x00c", "stdout": b"a\x00b\nx\x00c\x00"},
    {"name": "z-merge", "args": "sort -zm f g", "files": {"f": b"a\x00c\x00", "g": b"b\nb"},
     "stdout": b"a\x00b\nb\x00c\x00"},
    {"name": "z-check", "args": "sort -zc", "stdin": b"a\x00c\x00b\x00",
     "stderr": b"sort: -:3: disorder: b\x00", "status": 1},
    {"name": "crlf-long", "args": "sort -n", "stdin": LONG_RUN_CRLF,
     "stdout": b"".join(b"%d\r\n" % i for i in range(1, 30001))},

    # Batch boundaries.
    {"name": "one-batch-exactly", "args": "sort f", "files": {"f": ONE_BATCH}, "stdout": lines_sorted(ONE_BATCH)},
    {"name": "batch-plus-one-line", "args": "sort f", "files": {"f": BATCH_PLUS_LINE},
     "stdout": lines_sorted(BATCH_PLUS_LINE)},
    {"name": "two-runs", "args": "sort", "stdin": TWO_RUNS, "stdout": lines_sorted(TWO_RUNS),
     "env": {"TMPDIR": "{tmp}"}},
    {"name": "many-runs", "args": "sort -T .", "stdin": MANY_RUNS, "stdout": lines_sorted(MANY_RUNS)},
    {"name": "many-runs-unique", "args": "sort -u -T .", "stdin": MANY_RUNS + MANY_RUNS,
     "stdout": b"".join(sorted(set(MANY_RUNS.splitlines(keepends=True))))},
    {"name": "several-mb-line", "args": "sort", "stdin": WITH_BIG_LINE, "stdout": lines_sorted(WITH_BIG_LINE)},
    {"name": "several-mb-line-merge", "args": "sort -m f g", "files": {"f": BIG_LINE + b"n\n", "g": b"a\nz\n"},
     "stdout": b"a\n" + BIG_LINE + b"n\nz\n"},
    {"name": "several-mb-line-check", "args": "sort -c f", "files": {"f": b"a\n" + BIG_LINE + b"b\n"},
     "stderr": b"sort: f:3: disorder: b\n", "status": 1},
    {"name": "stdin-twice", "args": "sort - -", "stdin": "b\na\n", "stdout": "a\nb\n"},

    # Wide batches: one batch with no temporary file (the directory does not
    # exist), one line more makes exactly one merge of two runs; keyed, -u
    # and -r across runs.
    {"name": "wide-one-batch", "args": "sort -T nodir", "stdin": WIDE_ONE_BATCH,
     "stdout": lines_sorted(WIDE_ONE_BATCH)},
    {"name": "wide-one-merge", "args": "sort -T .", "stdin": WIDE_TWO_RUNS, "stdout": lines_sorted(WIDE_TWO_RUNS)},
    {"name": "wide-runs-keyed-stable", "args": "sort -s -k1,1 -T .", "stdin": WIDE_TWO_RUNS_KEYED,
     "stdout": b"".join(sorted(WIDE_TWO_RUNS_KEYED.splitlines(keepends=True), key=lambda l: l[:6]))},
    {"name": "wide-runs-keyed-unique", "args": "sort -u -k1,1 -T .", "stdin": WIDE_TWO_RUNS_KEYED,
     "stdout": first_of_each_key(WIDE_TWO_RUNS_KEYED)},
    {"name": "wide-runs-reverse", "args": "sort -r -T .", "stdin": WIDE_TWO_RUNS_KEYED,
     "stdout": b"".join(reversed(lines_sorted(WIDE_TWO_RUNS_KEYED).splitlines(keepends=True)))},
    {"name": "wide-merge-two-passes", "args": "sort -m -s -k1,1 -T . " + WIDE_MERGE_ARGS, "files": WIDE_MERGE_FILES,
     "stdout": wide_merge_expected()},

    # Merging.
    {"name": "merge-40-files", "args": "sort -m -s -k1,1 -T . " + MERGE_ARGS, "files": MERGE_FILES,
     "stdout": merge_expected()},
    {"name": "merge-40-files-unique", "args": "sort -m -u -k1,1 -T . " + MERGE_ARGS, "files": MERGE_FILES,
     "stdout": merge_expected(unique=True)},
    {"name": "merge-unique-earliest-input", "args": "sort -mu -k1,1 f g",
     "files": {"f": "1 f\n3 f\n", "g": "1 g\n2 g\n3 g\n"}, "stdout": "1 f\n2 g\n3 f\n"},
    {"name": "merge-equal-lines-input-order", "args": "sort -m -s -k1,1 f g",
     "files": {"f": "a 1\nb 1\n", "g": "a 2\nb 2\n"}, "stdout": "a 1\na 2\nb 1\nb 2\n"},

    # -u keeps the first line of each group of equal keys, in input order.
    {"name": "unique-whole-lines", "args": "sort -u", "stdin": "b\na\nb\na\n", "stdout": "a\nb\n"},
    {"name": "unique-keys-first-in-input", "args": "sort -u -k1,1", "stdin": "b 1\na 2\nb 0\na 1\n",
     "stdout": "a 2\nb 1\n"},
    {"name": "unique-across-runs", "args": "sort -u -k1,1 -T .", "stdin": TWO_RUNS + b"999999 last\n",
     "stdout": first_of_each_key(TWO_RUNS + b"999999 last\n")},

    # -s keeps input order of equal keys; without it the whole line decides.
    {"name": "stable", "args": "sort -s -k1,1", "stdin": "b 2\na 9\nb 1\na 1\n", "stdout": "a 9\na 1\nb 2\nb 1\n"},
    {"name": "not-stable", "args": "sort -k1,1", "stdin": "b 2\na 9\nb 1\na 1\n", "stdout": "a 1\na 9\nb 1\nb 2\n"},

    # -o onto inputs.
    {"name": "o-onto-input", "args": "sort -o f f", "files": {"f": "c\na\nb\n"}, "after": {"f": "a\nb\nc\n"}},
    {"name": "o-onto-input-large", "args": "sort -T . -o f f", "files": {"f": TWO_RUNS},
     "after": {"f": lines_sorted(TWO_RUNS)}},
    {"name": "o-onto-second-input", "args": "sort -o g f g", "files": {"f": "b\n", "g": "c\na\n"},
     "after": {"g": "a\nb\nc\n"}},
    {"name": "o-onto-input-merge", "args": "sort -m -o f g f", "files": {"f": "a\nc\n", "g": "b\n"},
     "after": {"f": "a\nb\nc\n"}},
    {"name": "o-onto-input-via-dot-path", "args": "sort -o f ./f", "files": {"f": "b\na\n"},
     "after": {"f": "a\nb\n"}},
    {"name": "o-missing-input", "args": "sort -o out nope", "stderr": "sort: nope: No such file or directory\n",
     "status": 2, "after": {"out": None}},
    {"name": "o-existing-output-missing-input", "args": "sort -o out nope", "files": {"out": "keep\n"},
     "stderr": "sort: nope: No such file or directory\n", "status": 2, "after": {"out": "keep\n"}},
    {"name": "o-unwritable-dir", "args": "sort -o d/x f", "files": {"f": "a\n"},
     "stderr": "sort: d/x: No such file or directory\n", "status": 2},
    {"name": "temp-dir-missing-small-input", "args": "sort -T nodir", "stdin": "b\na\n", "stdout": "a\nb\n"},
]
