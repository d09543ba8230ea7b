"""What the script tests share: a tally of checks, their --bin arguments and
deterministic unsorted input lines."""
import argparse

passed = failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {what}")


def lines(count, seed, text=b""):
    """count lines of ten digits (and text), in no order, the same for a seed."""
    return b"".join(b"%010d%s\n" % ((i * 2654435761 + seed) % 10 ** 10, text) for i in range(count))


def arguments():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", action="append", default=[])
    ap.add_argument("--build-dir")
    return ap.parse_args()


def programs():
    """The programs named by --bin NAME=PATH."""
    return dict(b.split("=", 1) for b in arguments().bin)


def build_dir():
    """The build tree the programs were built in (--build-dir)."""
    return arguments().build_dir


def summary():
    """Prints the tally; the exit status (failure if nothing was checked)."""
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0
