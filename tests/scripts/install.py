#!/usr/bin/env python3
"""cmake --install into a temporary prefix: the files and where they land
(the sorter never in bin/, manual pages and the changelog compressed, the
copyright file), each installed program run, and each manual page rendered
with warnings on, with the sections a page needs and every option that the
program's --help lists."""
import gzip
import os
import re
import subprocess
import sys
import tempfile

from support.checks import build_dir, check, summary

# Each page, and the commands whose output lists the options it must document
# (korvex's page has every subcommand's).
PAGES = {"kdefs-parser.1": [["bin/kdefs-parser", "--full-help"]], "mkkdefs.1": [["bin/mkkdefs", "--help"]],
         "korvex-sort.1": [["libexec/korvex/sort", "--help"]],
         "korvex.1": [["bin/korvex", "--help"], *(["bin/korvex", c, "--help"] for c in ("index", "update", "def", "tags"))]}
SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "EXIT STATUS", "FILES", "EXAMPLES"]
C_FILE = b"int add(int a, int b)\n{\n    return a + b;\n}\nint main(void)\n{\n    return add(1, 2);\n}\n"


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=120, **kw)


def installed_files(prefix):
    found = set()
    for root, _, files in os.walk(prefix):
        for f in files:
            found.add(os.path.relpath(os.path.join(root, f), prefix))
    return found


def check_programs(prefix, work):
    kp = os.path.join(prefix, "bin/kdefs-parser")
    r = run([kp, "--check"])
    check(r.stdout == b"Part of KORVEX\n" and r.returncode == 0, f"kdefs-parser --check: {r}")

    with open(os.path.join(work, "x.c"), "wb") as f:
        f.write(C_FILE)
    r = run([kp, "x.c"], cwd=work)
    want = b"add                 1 x.c              int add(int a, int b)\n" \
           b"main                5 x.c              int main(void)\n"
    check(r.stdout == want and r.returncode == 0, f"kdefs-parser x.c: {r}")

    r = run([os.path.join(prefix, "bin/mkkdefs"), os.path.join(work, "KDEFS")], input=b"add\nmain\n")
    check(r.returncode == 0, f"mkkdefs: {r}")
    r = run([kp, "-r", "x.c"], cwd=work, env={**os.environ, "KDEFSDBPATH": work})
    check(r.stdout == b"add                 7 x.c                  return add(1, 2);\n" and r.returncode == 0,
          f"kdefs-parser -r with the installed mkkdefs' KDEFS: {r}")

    sort = os.path.join(prefix, "libexec/korvex/sort")
    r = run([sort, "-k2,2n"], input=b"b 10\na 9\nc 1\n")
    check(r.stdout == b"c 1\na 9\nb 10\n" and r.returncode == 0, f"sort -k2,2n: {r}")
    r = run([sort, "--version"])
    check(r.stdout.startswith(b"sort (korvex-tools) 1.0\n") and r.returncode == 0, f"sort --version: {r}")

    # korvex with nothing on PATH but the system: it finds the parser and
    # mkkdefs beside it and the sorter in libexec/korvex.
    korvex = os.path.join(prefix, "bin/korvex")
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
    r = run([korvex, "index", work], env=env)
    check(r.returncode == 0 and r.stdout.startswith(b"indexed 1 file in "), f"installed korvex index: {r}")
    r = run([korvex, "ref", "add"], cwd=work, env=env)
    check(r.stdout == b"x.c:7:    return add(1, 2);\n" and r.returncode == 0, f"installed korvex ref: {r}")


def help_options(command):
    """The options that the command's output names (-x and --long)."""
    r = run(command)
    text = (r.stdout + r.stderr).decode()
    opts = set(re.findall(r"(?m)^\s*(-[A-Za-z])\b", text))
    opts |= set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", text))
    for letters in re.findall(r"\[-([A-Za-z]+)\]", text):
        opts |= {"-" + c for c in letters}
    return opts


def check_page(page, commands):
    with gzip.open(page + ".gz") as f:
        source = f.read()
    with open(os.path.join(SOURCE, "man", page.rsplit("/", 1)[-1]), "rb") as f:
        check(source == f.read(), f"{page}.gz holds man/'s page")
    r = run(["groff", "-man", "-ww", "-z"], input=source)
    check(r.returncode == 0 and r.stderr == b"", f"{page} renders without warnings: {r.stderr.decode()}")
    text = run(["groff", "-man", "-Tutf8", "-P-cbou"], input=source,
               env={**os.environ, "MANWIDTH": "80"}).stdout.decode()
    text = text.replace("\u2010", "-").replace("\u2212", "-")
    headings = re.findall(r"(?m)^([A-Z][A-Z ]+)$", text)
    for s in SECTIONS:
        check(s in headings, f"{page}: section {s}")
    opts = set()
    for command in commands:
        found = help_options(command)
        check(len(found) > 0, f"{command} lists options")
        opts |= found
    for o in sorted(opts):
        check(re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", text) is not None, f"{page} documents {o}")


def main():
    build = build_dir()
    with tempfile.TemporaryDirectory(prefix="install.") as tmp:
        prefix = os.path.join(tmp, "prefix")
        r = run(["cmake", "--install", build, "--prefix", prefix])
        check(r.returncode == 0, f"cmake --install: {r.stderr.decode()}")
        want = {"bin/korvex", "bin/kdefs-parser", "bin/mkkdefs", "libexec/korvex/sort",
                "share/doc/korvex-tools/copyright", "share/doc/korvex-tools/changelog.gz",
                "share/lintian/overrides/korvex-tools"} | {"share/man/man1/" + p + ".gz" for p in PAGES}
        got = installed_files(prefix)
        check(got == want, f"installed files: {sorted(got)}")
        for p in ("bin/korvex", "bin/kdefs-parser", "bin/mkkdefs", "libexec/korvex/sort"):
            check(os.access(os.path.join(prefix, p), os.X_OK), f"{p} is executable")
        check(not os.path.exists(os.path.join(prefix, "bin/sort")), "no sort in bin/")

        work = os.path.join(tmp, "work")
        os.mkdir(work)
        check_programs(prefix, work)
        for page, commands in PAGES.items():
            check_page(os.path.join(prefix, "share/man/man1", page),
                       [[os.path.join(prefix, program), *args] for program, *args in commands])
    return summary()


if __name__ == "__main__":
    sys.exit(main())
