#!/usr/bin/env python3
"""Includes point one way: driver -> languages -> shared pieces -> records and
util/. The services in util/ include nothing of parser/ or sort/ (fatal errors
go through util/diag.h); the record output and the shared pieces include no
language and not the driver; a language includes no other language and not
the driver; sort/ includes nothing of parser/ or util/."""
import os
import re
import sys

from support.checks import check, summary

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"', re.M)
LANGUAGES = ("c", "cpp", "java", "php", "asm")
DRIVER = ("parser/driver.h", "parser/langmap.h", "parser/languages.h")


def layer(path):
    """The layer of a project file: util, record, shared, a language, driver
    or sort."""
    parts = path.split("/")
    if parts[0] in ("util", "sort", "korvex"):
        return parts[0]
    if parts[0] == "parser":
        if len(parts) == 2:
            return "record" if parts[1].startswith(("record.", "options.")) else "driver"
        return parts[1]
    return None


# What each layer may include, besides its own files.
ALLOWED = {
    "util": {"util"},
    "record": {"record", "util"},
    "shared": {"shared", "record", "util"},
    "sort": {"sort"},
    "korvex": {"korvex"},
    "driver": {"driver", "record", "shared", "util", *LANGUAGES},
}
ALLOWED.update({lang: {lang, "shared", "record", "util"} for lang in LANGUAGES})


def sources():
    for top in ("util", "parser", "sort", "korvex"):
        for d, _, names in os.walk(os.path.join(ROOT, top)):
            for n in sorted(names):
                if n.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(d, n), ROOT)


def main():
    files = list(sources())
    check(os.path.join("util", "diag.h") in files, "util/diag.h exists")
    check(all(os.path.isdir(os.path.join(ROOT, "parser", lang)) for lang in LANGUAGES),
          "a folder per language")
    for path in files:
        own = layer(path)
        check(own in ALLOWED, f"{path}: a file of a known layer")
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            included = [h for h in INCLUDE.findall(f.read()) if "/" in h]
        for header in included:
            check(layer(header) in ALLOWED.get(own, ()), f"{path} ({own}) includes {header}")
    return summary()


if __name__ == "__main__":
    sys.exit(main())
