#!/usr/bin/env python3
"""Golden-case runner: runs each case of one or more case tables and compares
standard output, standard error and exit status byte for byte.

A case table is a Python file that defines CASES, a list of dicts:

  name     unique name of the case (required)
  args     command line, a list or a string split like a shell would; the
           first word names a program given with --bin (kdefs-parser, sort,
           mkkdefs) or any other command on PATH
  files    {relative path: bytes or str} written into a fresh directory that
           is the command's working directory ("{tmp}" in a str becomes that
           directory's real path)
  fifos    relative paths of named pipes made there, with no writer
  links    {relative path: target} symbolic links made there
  kdefs    list of names: a KDEFS tag database holding them is written into
           the working directory (or into kdefs_dir, relative to it);
           kdefs_nonul: True stores the keys without their NUL byte;
           kdefs_big: True writes it big-endian; kdefs_patch {offset: bytes}
           then overwrites bytes of it and kdefs_size cuts it to that size
  env      extra environment variables; "{tmp}" in a value (and in args)
           becomes the working directory
  stdin    bytes or str fed to standard input (default: empty)
  stdout, stderr   expected bytes or str (default: empty)
  status   expected exit status (default 0); a negative value is a signal
  after    {relative path: bytes or str or None} files expected after the
           run (None: must not exist)
  timeout  seconds the command may take (default 120); a command still
           running then is a failure

The command runs with LC_ALL=C and without any KDEFS* or TMPDIR variable
unless the case sets them.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile


def as_bytes(v):
    if v is None:
        return b""
    return v.encode() if isinstance(v, str) else v


def show(label, want, got):
    return f"  {label}:\n    want {want!r}\n    got  {got!r}\n"


def write_kdefs(mkkdefs, directory, case):
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, "KDEFS")
    data = "".join(n + "\n" for n in case["kdefs"]).encode()
    flags = (["-n"] if case.get("kdefs_nonul") else []) + (["-b"] if case.get("kdefs_big") else [])
    subprocess.run([mkkdefs, *flags, path], input=data, check=True)
    with open(path, "r+b") as f:
        for offset, patch in case.get("kdefs_patch", {}).items():
            f.seek(offset)
            f.write(as_bytes(patch))
        if "kdefs_size" in case:
            f.truncate(case["kdefs_size"])


def run_case(case, bins, base_env):
    with tempfile.TemporaryDirectory(prefix="golden.") as tmp:
        real = os.path.realpath(tmp)
        for rel, content in case.get("files", {}).items():
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(as_bytes(content.replace("{tmp}", real) if isinstance(content, str) else content))
        for rel, target in case.get("links", {}).items():
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(target, path)
        for rel in case.get("fifos", []):
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.mkfifo(path)
        if "kdefs" in case:
            write_kdefs(bins["mkkdefs"], os.path.join(tmp, case.get("kdefs_dir", ".")), case)
        args = case["args"]
        if isinstance(args, str):
            args = shlex.split(args)
        args = [a.replace("{tmp}", tmp) for a in args]
        if args[0] in bins:
            args[0] = bins[args[0]]
        env = dict(base_env)
        for k, v in case.get("env", {}).items():
            env[k] = v.replace("{tmp}", tmp)
        try:
            proc = subprocess.run(args, cwd=tmp, env=env, input=as_bytes(case.get("stdin")),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=case.get("timeout", 120))
        except subprocess.TimeoutExpired:
            return f"  still running after {case.get('timeout', 120)} s\n"
        report = ""
        want_status = case.get("status", 0)
        if proc.returncode != want_status:
            report += show("status", want_status, proc.returncode)
        for label, got in (("stdout", proc.stdout), ("stderr", proc.stderr)):
            want = as_bytes(case.get(label))
            if got != want:
                report += show(label, want, got)
        for rel, want in case.get("after", {}).items():
            path = os.path.join(tmp, rel)
            got = open(path, "rb").read() if os.path.exists(path) else None
            if (None if want is None else as_bytes(want)) != got:
                report += show(f"file {rel}", want, got)
        return report


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", action="append", default=[], help="NAME=PATH")
    ap.add_argument("tables", nargs="+")
    opts = ap.parse_args()
    bins = dict(b.split("=", 1) for b in opts.bin)
    base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            base_env[k] = os.environ[k]
    passed = failed = 0
    for table in opts.tables:
        scope = {"__file__": table}
        with open(table) as f:
            exec(compile(f.read(), table, "exec"), scope)
        names = set()
        for case in scope["CASES"]:
            name = f"{os.path.basename(table)}:{case['name']}"
            if name in names:
                print(f"DUPLICATE {name}")
                failed += 1
                continue
            names.add(name)
            report = run_case(case, bins, base_env)
            if report:
                failed += 1
                print(f"FAIL {name}\n{report}", end="")
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
