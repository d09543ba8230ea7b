#!/usr/bin/env python3
"""cpack -G DEB: the package's control fields (name, version, architecture,
the Berkeley DB dependency) and its files (under /usr, the sorter in
libexec and never in bin/), then the packaged tag extractor run, and korvex
indexing and querying a tree with the packaged programs only."""
import os
import re
import subprocess
import sys
import tempfile

from support.checks import build_dir, check, summary

FILES = ["usr/bin/korvex", "usr/bin/kdefs-parser", "usr/bin/mkkdefs", "usr/libexec/korvex/sort",
         "usr/share/man/man1/korvex.1", "usr/share/man/man1/kdefs-parser.1", "usr/share/man/man1/mkkdefs.1",
         "usr/share/man/man1/korvex-sort.1"]
PROGRAMS = FILES[:4]


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=300, **kw)


def contents(deb):
    """{path: mode string} of the package's regular files (dpkg-deb -c)."""
    r = run(["dpkg-deb", "-c", deb])
    check(r.returncode == 0, f"dpkg-deb -c: {r.stderr.decode()}")
    files = {}
    for line in r.stdout.decode().splitlines():
        fields = line.split(None, 5)
        if fields[0].startswith("-"):
            files[fields[5].removeprefix("./")] = fields[0]
    return files


def main():
    build = build_dir()
    with tempfile.TemporaryDirectory(prefix="package.") as tmp:
        r = run(["cpack", "-G", "DEB", "-B", tmp, "--config", os.path.join(build, "CPackConfig.cmake")])
        check(r.returncode == 0, f"cpack: {r.stdout.decode()}{r.stderr.decode()}")
        debs = [f for f in os.listdir(tmp) if f.endswith(".deb")]
        check(len(debs) == 1, f"one .deb: {debs}")
        if len(debs) != 1:
            return summary()
        deb = os.path.join(tmp, debs[0])

        fields = run(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture", "Depends"]).stdout.decode()
        control = dict(re.findall(r"(?m)^(\w+): (.*)$", fields))
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        check(control.get("Package") == "korvex-tools", f"Package: {control}")
        check(control.get("Version") == "1.0", f"Version: {control}")
        check(control.get("Architecture") == arch, f"Architecture {arch}: {control}")
        depends = [d.strip().split()[0] for d in control.get("Depends", "").split(",")]
        check("libdb1-compat" in depends, f"Depends names libdb1-compat: {control}")
        check(debs[0] == f"korvex-tools_1.0_{arch}.deb", f"file name {debs[0]}")

        files = contents(deb)
        check(sorted(files) == sorted(FILES), f"packaged files: {sorted(files)}")
        for p in PROGRAMS:
            check(files.get(p, "").startswith("-rwxr-xr-x"), f"{p} mode {files.get(p)}")

        root = os.path.join(tmp, "root")
        check(run(["dpkg-deb", "-x", deb, root]).returncode == 0, "dpkg-deb -x")
        r = run([os.path.join(root, "usr/bin/kdefs-parser"), "--check"])
        check(r.stdout == b"Part of KORVEX\n", f"packaged kdefs-parser --check: {r}")
        r = run([os.path.join(root, "usr/libexec/korvex/sort")], input=b"b\na\n")
        check(r.stdout == b"a\nb\n", f"packaged sort: {r}")
        # One version for the whole package: korvex says the package's.
        r = run([os.path.join(root, "usr/bin/korvex"), "--version"])
        check(r.stdout == b"korvex (korvex-tools) %s\n" % control.get("Version", "").encode(),
              f"packaged korvex --version: {r}")
        tree = os.path.join(tmp, "tree")
        os.mkdir(tree)
        with open(os.path.join(tree, "m.c"), "wb") as f:
            f.write(b"int m(void)\n{\n    return m();\n}\n")
        env = {"PATH": "/usr/bin:/bin"}
        r = run([os.path.join(root, "usr/bin/korvex"), "index", tree], env=env)
        r2 = run([os.path.join(root, "usr/bin/korvex"), "def", "m"], cwd=tree, env=env)
        check(r.returncode == 0 and r2.stdout == b"m.c:1:int m(void)\n", f"packaged korvex: {r} {r2}")
    return summary()


if __name__ == "__main__":
    sys.exit(main())
