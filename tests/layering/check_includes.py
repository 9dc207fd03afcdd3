#!/usr/bin/env python3
"""Checks that imports run downward: nothing below the application shell
includes app/, and the process state in core/ includes only core/ and the
platform headers. Prints every offending include and exits 1 if there is one."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# folder -> the project folders its files may include
ALLOWED = {
    "core": {"core", "platform"},
    "base": {"base", "core", "platform"},
    "net": {"net", "base", "core", "platform"},
    "update": {"update", "net", "base", "core", "platform"},
    "settings": {"settings", "update", "net", "base", "core", "platform"},
    "launch": {"launch", "settings", "update", "net", "base", "core", "platform"},
    "ui": {"ui", "launch", "settings", "update", "net", "base", "core", "platform"},
}


def offences():
    for folder, allowed in ALLOWED.items():
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or "/" not in match.group(1):
                    continue
                top = match.group(1).split("/", 1)[0]
                if top not in allowed and (ROOT / top).is_dir():
                    yield f"{path.relative_to(ROOT)}:{number}: includes {match.group(1)}"


def main():
    found = list(offences())
    for line in found:
        print(line)
    print(f"{len(found)} upward includes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
