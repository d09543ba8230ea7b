# Damaged, truncated and empty tag databases: a file whose B-tree does not
# hold together is no tag database ("'KDEFS' not found."), never a crash.
#
# The offsets are those of the files mkkdefs writes (page size 8192, the
# machine's byte order, little-endian, unless kdefs_big). MANY: page 0 meta,
# page 1 the root (internal, first item at 8180 with child 2, second at 8164
# with child 3), pages 2 to 10 leaves in order (page 2: first item at 8172).
# LONG: page 1 a root leaf whose first item (at 5136) holds the reference to
# a key of 9001 bytes on overflow pages 2 and 3.

from support.tags import record

PAGE = 8192
MANY = [f"n{i:05d}" for i in range(3000)]
LONG = ["a", "b", "L" * 3000, "M" * 9000]
MANY_C = "void f(void) { n00000(); n01702(); n02999(); nope(); }\n"
LONG_C = "void f(void) { a(); b(); c(); }\n"
NOT_FOUND = "kdefs-parser: 'KDEFS' not found.\n"


def refs(c, names):
    return "".join(record(n, 1, "a.c", c.rstrip("\n")) for n in names)


def damaged(name, names, src, **kdefs):
    return dict(name=name, args="kdefs-parser -r a.c", files={"a.c": src}, kdefs=names, **kdefs,
                stderr=NOT_FOUND, status=1)


META = PAGE * 0
ROOT = PAGE * 1
LEAF2 = PAGE * 2
LONG_REF = PAGE + 5136 + 9  # first page, then length, of the long key's chain

CASES = [
    # The same files whole: the damage below is all that makes them fail.
    dict(name="many names, whole", args="kdefs-parser -r a.c", files={"a.c": MANY_C}, kdefs=MANY,
         stdout=refs(MANY_C, ["n00000", "n01702", "n02999"])),
    dict(name="many names, whole, big-endian", args="kdefs-parser -r a.c", files={"a.c": MANY_C}, kdefs=MANY,
         kdefs_big=True, stdout=refs(MANY_C, ["n00000", "n01702", "n02999"])),
    dict(name="long key on overflow pages, whole", args="kdefs-parser -r a.c", files={"a.c": LONG_C},
         kdefs=LONG, stdout=refs(LONG_C, ["a", "b"])),
    dict(name="long key on overflow pages, whole, big-endian", args="kdefs-parser -s a.c",
         files={"a.c": LONG_C}, kdefs=LONG, kdefs_big=True, stdout=refs(LONG_C, ["c"])),

    # An empty file is an empty database, as mkkdefs writes it for no names.
    dict(name="mkkdefs without names writes an empty file", args="mkkdefs KDEFS", after={"KDEFS": ""}),
    dict(name="empty database, references", args="kdefs-parser -r a.c", files={"a.c": MANY_C}, kdefs=[]),
    dict(name="empty database, symbols", args="kdefs-parser -s a.c", files={"a.c": MANY_C}, kdefs=[],
         stdout=refs(MANY_C, ["n00000", "n01702", "n02999", "nope"])),
    dict(name="truncated to nothing is empty", args="kdefs-parser -r a.c", files={"a.c": MANY_C}, kdefs=MANY,
         kdefs_size=0),

    *[damaged(f"truncated to {size} bytes", MANY, MANY_C, kdefs_size=size)
      for size in [12, PAGE, PAGE + 100, 7 * PAGE, 7 * PAGE - 344, 11 * PAGE - 1]],

    # The issue's case: a leaf's flags made 0x31 crashed the library.
    damaged("leaf page flags", MANY, MANY_C, kdefs_patch={7 * PAGE + 12: b"\x31"}),
    damaged("leaf page flags, big-endian", MANY, MANY_C, kdefs_big=True, kdefs_patch={7 * PAGE + 15: b"\x31"}),
    *[damaged(name, MANY, MANY_C, kdefs_patch=patch) for name, patch in [
        ("meta page magic", {META: b"\0"}),
        ("meta page version", {META + 4: b"\x02"}),
        ("odd page size", {META + 8: b"\x01"}),
        ("smaller page size", {META + 9: b"\x10"}),
        ("page size over 64 KiB", {META + 10: b"\x01"}),
        ("record-number flag", {META + 20: b"\xa0"}),
        ("free page past the end", {META + 12: b"\x40"}),
        ("root's own page number", {ROOT: b"\x05"}),
        ("root of an unknown type", {ROOT + 12: b"\x08"}),
        ("root as an overflow page", {ROOT + 12: b"\x04"}),
        ("internal root without items", {ROOT + 16: b"\x14\x00"}),
        ("child is the root", {ROOT + 8180 + 4: b"\x01"}),
        ("child is the meta page", {ROOT + 8180 + 4: b"\x00"}),
        ("child past the end", {ROOT + 8180 + 6: b"\x10"}),
        ("two items, one child", {ROOT + 8164 + 4: b"\x02"}),
        ("internal item flags", {ROOT + 8164 + 8: b"\x01"}),
        ("internal key past the page", {ROOT + 8164 + 1: b"\x01"}),
        ("leaf's next page skips one", {3 * PAGE + 8: b"\x05"}),
        ("leaf's previous page", {3 * PAGE + 4: b"\x03"}),
        ("last leaf with a next page", {10 * PAGE + 8: b"\x02"}),
        ("leaf of an unknown type", {LEAF2 + 12: b"\x10"}),
        ("lower past upper", {LEAF2 + 16: b"\xff\x1f"}),
        ("odd lower", {LEAF2 + 16: b"\x89"}),
        ("upper past the page", {LEAF2 + 19: b"\x40"}),
        ("item offset past the page", {LEAF2 + 20: b"\xfe\xff"}),
        ("item offset below upper", {LEAF2 + 20: b"\x00\x01"}),
        ("leaf key past the page", {LEAF2 + 8172 + 1: b"\x01"}),
        ("leaf data past the page", {LEAF2 + 8172 + 4: b"\x09"}),
        ("leaf item flags", {LEAF2 + 8172 + 8: b"\x04"}),
        ("leaf data on overflow pages it does not name", {LEAF2 + 8172 + 8: b"\x01"}),
        # Keys out of order: a lookup would not find some of them.
        ("first key of a leaf above the next", {LEAF2 + 8172 + 9: b"z"}),
        ("first key of a leaf below the leaf before", {3 * PAGE + 8172 + 9: b"a"}),
        ("separator below the keys to its left", {ROOT + 8164 + 9: b"a"}),
        ("separator above the keys it leads to", {ROOT + 8164 + 9: b"z"}),
    ]],
    damaged("separator above the keys it leads to, big-endian", MANY, MANY_C, kdefs_big=True,
            kdefs_patch={ROOT + 8164 + 9: b"z"}),
    *[damaged(name, LONG, LONG_C, kdefs_patch=patch) for name, patch in [
        ("overflow reference to a leaf", {LONG_REF: b"\x01"}),
        ("overflow reference past the end", {LONG_REF: b"\x09"}),
        ("overflow length beyond the chain", {LONG_REF + 5: b"\x60"}),
        ("overflow length short of the chain", {LONG_REF + 5: b"\x03"}),
        ("overflow length 0", {LONG_REF + 4: b"\0\0"}),
        ("overflow key size", {PAGE + 5136: b"\x09"}),
        ("overflow chain in a circle", {3 * PAGE + 8: b"\x02"}),
        ("overflow chain into a leaf", {2 * PAGE + 8: b"\x01"}),
        ("overflow page of another type", {3 * PAGE + 12: b"\x02"}),
        ("overflow page's own number", {2 * PAGE: b"\x07"}),
    ]],
]
