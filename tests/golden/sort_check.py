# sort -c: the first line out of order in each file, reported on standard
# error; status 1 when any file is out of order.


def numbered(count, swap_at=None):
    # Lines "000001".."count"; with swap_at, lines swap_at and swap_at + 1
    # (counted from 1) trade places.
    lines = [b"%06d\n" % i for i in range(1, count + 1)]
    if swap_at:
        lines[swap_at - 1], lines[swap_at] = lines[swap_at], lines[swap_at - 1]
    return b"".join(lines)


CASES = [
    {"name": "sorted", "args": "sort -c f", "files": {"f": "a\nb\nb\nc\n"}},
    {"name": "empty", "args": "sort -c f", "files": {"f": ""}},
    {"name": "disorder", "args": "sort -c f", "files": {"f": "b\na\n"},
     "stderr": "sort: f:2: disorder: a\n", "status": 1},
    {"name": "only-first-disorder", "args": "sort -c f", "files": {"f": "a\nc\nb\nd\na\n"},
     "stderr": "sort: f:3: disorder: b\n", "status": 1},
    {"name": "disorder-line-without-newline", "args": "sort -c f", "files": {"f": "b\na"},
     "stderr": "sort: f:2: disorder: a\n", "status": 1},
    {"name": "disorder-bytes-written-raw", "args": "sort -c f", "files": {"f": b"b\x00\xff\na\x00\r\n"},
     "stderr": b"sort: f:2: disorder: a\x00\r\n", "status": 1},
    {"name": "stdin-named-dash", "args": "sort -c", "stdin": "2\n1\n",
     "stderr": "sort: -:2: disorder: 1\n", "status": 1},
    {"name": "unique-equal-neighbours", "args": "sort -cu f", "files": {"f": "a\nb\nb\n"},
     "stderr": "sort: f:3: disorder: b\n", "status": 1},
    {"name": "equal-neighbours-in-order", "args": "sort -c f", "files": {"f": "a\na\n"}},
    {"name": "reverse", "args": "sort -cr f", "files": {"f": "c\nb\na\n"}},
    {"name": "reverse-disorder", "args": "sort -cr f", "files": {"f": "a\nb\n"},
     "stderr": "sort: f:2: disorder: b\n", "status": 1},
    {"name": "numeric", "args": "sort -cn f", "files": {"f": "2\n10\n"}},
    {"name": "numeric-text-disorder", "args": "sort -c f", "files": {"f": "2\n10\n"},
     "stderr": "sort: f:2: disorder: 10\n", "status": 1},
    {"name": "keys", "args": "sort -c -k2,2n -k1,1r f", "files": {"f": "b 1\na 1\nz 2\n"}},
    {"name": "two-files-first-bad", "args": "sort -c f g", "files": {"f": "b\na\n", "g": "a\nb\n"},
     "stderr": "sort: f:2: disorder: a\n", "status": 1},
    {"name": "two-files-both-bad", "args": "sort -c f g", "files": {"f": "b\na\n", "g": "a\nc\nb\n"},
     "stderr": "sort: f:2: disorder: a\nsort: g:3: disorder: b\n", "status": 1},
    {"name": "missing-file-stops", "args": "sort -c f nope g", "files": {"f": "b\na\n", "g": "b\na\n"},
     "stderr": "sort: f:2: disorder: a\nsort: nope: No such file or directory\n", "status": 2},
    {"name": "output-options-ignored", "args": "sort -c -m -o out -T nodir f", "files": {"f": "a\nb\n"},
     "after": {"out": None}},
    {"name": "z-records", "args": "sort -cz f", "files": {"f": b"b\x00a\nz\x00"},
     "stderr": b"sort: f:2: disorder: a\nz\x00", "status": 1},
    {"name": "z-newline-ordinary", "args": "sort -cz f", "files": {"f": b"a\nz\x00b\x00"}},
    # Batches of 512 lines: the boundary is crossed through the copy of the
    # last line of the first batch.
    {"name": "batch-boundary-512-513", "args": "sort -c f", "files": {"f": numbered(1000, 512)},
     "stderr": "sort: f:513: disorder: 000512\n", "status": 1},
    {"name": "batch-boundary-unique", "args": "sort -cu f", "files": {"f": numbered(512) + b"000512\n"},
     "stderr": "sort: f:513: disorder: 000512\n", "status": 1},
    {"name": "batch-boundary-keyed", "args": "sort -c -k1.2n f",
     "files": {"f": b"".join(b"%c%05d\n" % (ord("z") - i % 26, i) for i in range(512)) + b"a00100\n"},
     "stderr": "sort: f:513: disorder: a00100\n", "status": 1},
    {"name": "batch-boundary-sorted", "args": "sort -c f", "files": {"f": numbered(1500)}},
    {"name": "disorder-in-later-batch", "args": "sort -c f", "files": {"f": numbered(1500, 1200)},
     "stderr": "sort: f:1201: disorder: 001200\n", "status": 1},
]
