#!/usr/bin/env python3
"""cpack -G DEB: the package's control fields (name, the project's version,
architecture, one Berkeley DB dependency, maintainer, a description of
several lines) and its files (under /usr, the sorter in libexec and never in
bin/, programs stripped, manual pages and changelog compressed by gzip -9n,
the copyright file, lintian's overrides), then the packaged tag extractor
run, every program's version, and korvex indexing and querying a tree with
the packaged programs only. (lintian itself runs in tools/package.sh.)"""
import gzip
import os
import re
import subprocess
import sys
import tempfile

from support.checks import build_dir, check, summary

PROGRAMS = ["usr/bin/korvex", "usr/bin/kdefs-parser", "usr/bin/mkkdefs", "usr/libexec/korvex/sort"]
PAGES = ["korvex.1", "kdefs-parser.1", "mkkdefs.1", "korvex-sort.1"]
DOC = "usr/share/doc/korvex-tools/"
FILES = PROGRAMS + ["usr/share/man/man1/" + p + ".gz" for p in PAGES] + \
    [DOC + "copyright", DOC + "changelog.gz", "usr/share/lintian/overrides/korvex-tools"]
SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))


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


def project_version(build):
    """The version CMake configured (the generated version header)."""
    with open(os.path.join(build, "generated", "korvex_version.h")) as f:
        m = re.search(r'KORVEX_VERSION\[\] = "([^"]*)"', f.read())
    check(m is not None, "the version header names the version")
    return m.group(1) if m else ""


def cached(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        m = re.search(r"(?m)^%s:\w+=(.*)$" % re.escape(name), f.read())
    return m.group(1) if m else None


def gzipped_9n(path):
    """gzip -9n: no file name, no time stamp, best compression."""
    with open(path, "rb") as f:
        head = f.read(10)
    return head[:3] == b"\x1f\x8b\x08" and head[3] & 0x08 == 0 and head[4:8] == b"\0\0\0\0" and head[8] == 2


def check_unpacked(root, version, control):
    for page in PAGES:
        path = os.path.join(root, "usr/share/man/man1", page + ".gz")
        check(gzipped_9n(path), f"{page}.gz made by gzip -9n")
        with gzip.open(path) as f, open(os.path.join(SOURCE, "man", page), "rb") as g:
            text = f.read()
            check(text == g.read(), f"{page}.gz holds man/{page}")
        th = text.decode().split("\n", 1)[0]
        check(f'"korvex-tools {version}"' in th, f"{page} is of version {version}: {th}")
    changelog = os.path.join(root, DOC, "changelog.gz")
    check(gzipped_9n(changelog), "changelog.gz made by gzip -9n")
    with gzip.open(changelog) as f:
        text = f.read().decode()
    check(text.startswith(f"korvex-tools ({version}) unstable; urgency="), f"changelog's first entry: {text[:60]!r}")
    check(re.search(r"(?m)^ -- %s  \w\w\w, " % re.escape(control.get("Maintainer", "?")), text) is not None,
          f"changelog signed by the maintainer: {text!r}")
    with open(os.path.join(root, DOC, "copyright")) as f:
        text = f.read()
    check(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
          "copyright file in the machine-readable format")
    for field in ("Files: *", "Copyright: ", "License: "):
        check(f"\n{field}" in text, f"copyright file has {field!r}")
    with open(os.path.join(root, "usr/share/lintian/overrides/korvex-tools")) as f:
        overrides = [line for line in f.read().splitlines() if line and not line.startswith("#")]
    check(overrides == ["korvex-tools: depends-on-libdb1-compat Depends"], f"lintian overrides: {overrides}")

    for p in PROGRAMS:
        r = run(["readelf", "-S", "--wide", os.path.join(root, p)])
        sections = re.findall(r"\] (\.[\w.]+)", r.stdout.decode())
        check(r.returncode == 0 and ".text" in sections, f"readelf {p}: {r.stderr.decode()}")
        kept = [s for s in sections if s == ".symtab" or s.startswith(".debug")]
        check(kept == [], f"{p} is stripped: {kept}")
    # One version for the whole package: each program that prints the
    # package's version prints the one in its metadata.
    for p, name in (("usr/bin/korvex", "korvex"), ("usr/bin/mkkdefs", "mkkdefs"), ("usr/libexec/korvex/sort", "sort")):
        r = run([os.path.join(root, p), "--version"])
        first = r.stdout.split(b"\n")[0].decode()
        check(r.returncode == 0 and first == f"{name} (korvex-tools) {version}", f"packaged {name} --version: {r}")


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

        version = project_version(build)
        fields = run(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture", "Depends",
                      "Maintainer"]).stdout.decode()
        control = dict(re.findall(r"(?m)^(\w+): (.*)$", fields))
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        check(control.get("Package") == "korvex-tools", f"Package: {control}")
        check(version != "" and control.get("Version") == version, f"Version {version}: {control}")
        check(control.get("Architecture") == arch, f"Architecture {arch}: {control}")
        check(control.get("Maintainer") == cached(build, "KORVEX_MAINTAINER"), f"Maintainer: {control}")
        depends = [d.strip().split()[0] for d in control.get("Depends", "").split(",")]
        check(depends.count("libdb1-compat") == 1, f"Depends names libdb1-compat once: {control}")
        check(debs[0] == f"korvex-tools_{version}_{arch}.deb", f"file name {debs[0]}")
        description = run(["dpkg-deb", "-f", deb, "Description"]).stdout.decode().splitlines()
        with open(os.path.join(SOURCE, "packaging", "description")) as f:
            long_text = [" " + (line if line else ".") for line in f.read().splitlines()]
        check(len(description) > 3 and description[1:] == long_text,
              f"Description: a synopsis, then packaging/description: {description}")

        files = contents(deb)
        check(sorted(files) == sorted(FILES), f"packaged files: {sorted(files)}")
        for p in PROGRAMS:
            check(files.get(p, "").startswith("-rwxr-xr-x"), f"{p} mode {files.get(p)}")

        root = os.path.join(tmp, "root")
        check(run(["dpkg-deb", "-x", deb, root]).returncode == 0, "dpkg-deb -x")
        check_unpacked(root, version, control)
        r = run([os.path.join(root, "usr/bin/kdefs-parser"), "--check"])
        check(r.stdout == b"Part of KORVEX\n", f"packaged kdefs-parser --check: {r}")
        r = run([os.path.join(root, "usr/libexec/korvex/sort")], input=b"b\na\n")
        check(r.stdout == b"a\nb\n", f"packaged sort: {r}")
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
