"""What the script tests share: a tally of checks and of parts skipped, their
--bin arguments and deterministic unsorted input lines."""
import argparse

passed = failed = 0
skipped = []
# The exit status of a test that skipped a part and failed no check: CTest
# shows it as skipped (SKIP_RETURN_CODE in tests/CMakeLists.txt).
SKIP_STATUS = 77


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {what}")


def skip(why):
    """A part of the test that cannot run here, and why: the test ends as
    skipped, not passed, unless a check fails."""
    skipped.append(why)
    print(f"SKIPPED {why}")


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
    """Prints the tally; the exit status: failure if a check failed or
    nothing was checked or skipped, SKIP_STATUS if a part was skipped."""
    print(f"{passed} passed, {failed} failed" + (f", {len(skipped)} skipped" if skipped else ""))
    if failed:
        return 1
    if skipped:
        return SKIP_STATUS
    return 0 if passed else 1
