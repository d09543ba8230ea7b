#!/usr/bin/env python3
"""kdefs-parser against randomly damaged tag databases: random bytes, page
header fields, item offsets, whole pages and truncation, in every mode that
looks names up. Each run ends with status 0, or 1 and the database message,
within a few seconds; never a crash, a sanitizer report or a hang. A failing
file is kept under the printed name."""
import os
import random
import shutil
import struct
import subprocess
import tempfile

from support.checks import check, programs, summary

RUNS = 250
SEED = int(os.environ.get("KDEFS_DAMAGE_SEED", "9"))
MODES = [["-r"], ["-s"], ["-r", "-d"], ["-s", "-d"]]
MESSAGES = {b"", b"kdefs-parser: 'KDEFS' not found.\n", b"kdefs-parser: cannot read from database.\n"}


def long_name(i):
    return "n%03d" % i + "x" * (150 + i)


# name lists and mkkdefs options: several levels, keys on overflow pages,
# the other byte order, a root leaf with a chain of two pages
DATABASES = [
    (["n%03d" % i for i in range(800)], ["-p", "512"]),
    ([long_name(i) if i % 5 == 0 else "n%03d" % i for i in range(300)], ["-p", "512"]),
    ([long_name(i) if i % 7 == 0 else "n%03d" % i for i in range(400)], ["-b", "-p", "512"]),
    (["n%05d" % i for i in range(3000)], []),
    (["a", "b", "L" * 3000, "M" * 9000], []),
]
SOURCE = ("void f(void)\n{\n" + "".join(f"\t{n}();\n" for n in ["n000", "n005", "n123", "n299", "n799", "n01702",
                                                                 "a", "b", "nope"])
          + "".join(f"\t{long_name(i)} = 1;\n" for i in (0, 35, 140)) + "}\n#define D n010\n")


def page_size(data):
    big = data[:4] == b"\x00\x05\x31\x62"
    return struct.unpack_from(">I" if big else "<I", data, 8)[0], big


def damage(rng, data):
    """A damaged copy of data and what was done to it."""
    d = bytearray(data)
    psize, big = page_size(data)
    npages = len(d) // psize
    kind = rng.choice(["bytes", "header", "item", "page", "truncate"])
    page = rng.randrange(npages)
    base = page * psize
    if kind == "bytes":
        for _ in range(rng.randint(1, 8)):
            d[rng.randrange(len(d))] = rng.randrange(256)
        return d, kind
    if kind == "header":
        at = base + rng.choice([0, 4, 8, 12, 16, 18, 20])
        value = rng.choice([0, 1, 2, 3, 4, page, npages, npages - 1, rng.randrange(1 << 16), rng.randrange(1 << 32)])
        size = 2 if at - base >= 16 else 4
        d[at:at + size] = (value & ((1 << 8 * size) - 1)).to_bytes(size, "big" if big else "little")
        return d, f"{kind} page {page} byte {at - base} = {value}"
    if kind == "item":
        # an offset in the page's index, or a word of the item it names
        lower = int.from_bytes(d[base + 16:base + 18], "big" if big else "little")
        n = max(0, min((lower - 20) // 2, (psize - 20) // 2))
        slot = base + 20 + 2 * rng.randrange(n) if n else base + 20
        off = int.from_bytes(d[slot:slot + 2], "big" if big else "little")
        if rng.random() < 0.5 or off + 9 > psize:
            d[slot:slot + 2] = rng.randrange(1 << 16).to_bytes(2, "little")
        else:
            at = base + off + rng.choice([0, 4, 8, 9, 13])
            d[at:at + 4] = rng.randrange(1 << 32).to_bytes(4, "little")[:len(d[at:at + 4])]
        return d, f"{kind} page {page}"
    if kind == "page":
        how = rng.choice(["zeros", "random", "copy"])
        if how == "zeros":
            d[base:base + psize] = bytes(psize)
        elif how == "random":
            d[base:base + psize] = rng.randbytes(psize)
        else:
            other = rng.randrange(npages) * psize
            d[base:base + psize] = data[other:other + psize]
        return d, f"{kind} {page} {how}"
    return d[:rng.randrange(len(d))], kind


def main():
    bins = programs()
    rng = random.Random(SEED)
    keep = tempfile.mkdtemp(prefix="kdefs_damaged_random.")
    with tempfile.TemporaryDirectory() as tmp:
        seeds = []
        for i, (names, flags) in enumerate(DATABASES):
            path = os.path.join(tmp, f"seed{i}")
            subprocess.run([bins["mkkdefs"], *flags, path], input="".join(n + "\n" for n in names).encode(),
                           check=True)
            seeds.append(open(path, "rb").read())
        with open(os.path.join(tmp, "a.c"), "w") as f:
            f.write(SOURCE)
        env = {k: v for k, v in os.environ.items() if not k.startswith("KDEFS")}
        env["LC_ALL"] = "C"
        outcomes = set()
        for run in range(RUNS):
            data, what = damage(rng, rng.choice(seeds))
            with open(os.path.join(tmp, "KDEFS"), "wb") as f:
                f.write(data)
            mode = rng.choice(MODES)
            try:
                proc = subprocess.run([bins["kdefs-parser"], *mode, "a.c"], cwd=tmp, env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=10)
                ok = proc.returncode in (0, 1) and proc.stderr in MESSAGES
                outcomes.add(proc.returncode)
                outcome = f"status {proc.returncode}, {proc.stderr[-300:]!r}"
            except subprocess.TimeoutExpired:
                ok, outcome = False, "no end within 10 s"
            if not ok:
                shutil.copy(os.path.join(tmp, "KDEFS"), os.path.join(keep, f"KDEFS.{run}"))
            check(ok, f"run {run} ({what}; {' '.join(mode)}): {outcome}; kept as {keep}/KDEFS.{run}")
        # Damage that leaves the tree whole must reach the library.
        check(outcomes >= {0, 1}, f"both read and refused databases among the runs: {outcomes}")
    if not os.listdir(keep):
        os.rmdir(keep)
    return summary()


if __name__ == "__main__":
    raise SystemExit(main())
