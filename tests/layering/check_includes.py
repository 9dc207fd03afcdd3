#!/usr/bin/env python3
"""Checks that imports run downward: a file includes only headers of its own
floor and of the floors below it, as cmake/floors.txt names them (the table
the build links the floors' libraries by). The floor of a file is its first
folder, so that a subfolder such as net/win32/ or update/fetch/ belongs to its
floor. platform/ is the bottom floor, the operating-system layer: its files
include nothing but platform/ headers. The program's entry
(platform/<platform>/main_<platform>.cpp) sits above every floor. Prints every
offending include and exits 1 if there is one."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
BOTTOM = "platform"
ENTRY = "main"


def read_floors():
    """floor -> the floors it uses directly."""
    uses = {}
    for line in (ROOT / "cmake" / "floors.txt").read_text(encoding="utf-8").splitlines():
        if not re.match(r"[a-z]", line):
            continue
        floor, below = (field.split() for field in line.split("|"))
        uses[floor[0]] = below
    return uses


USES = read_floors()


def reachable(floor):
    seen, todo = set(), [floor]
    while todo:
        current = todo.pop()
        if current not in seen:
            seen.add(current)
            todo.extend(USES[current])
    return seen


ALLOWED = {floor: reachable(floor) for floor in USES}
ALLOWED[ENTRY] = set(USES) | {ENTRY}


def floor_of(relative):
    """The floor of a project path such as "net/sha256.h" or
    "ui/win32/gdiplus_canvas.h"; None outside the floors."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) < 2 or parts[0] not in USES:
        return None
    if parts[0] == BOTTOM and re.fullmatch(rf"{ENTRY}(_\w+)?\.cpp", parts[-1]):
        return ENTRY
    return parts[0]


def runs_up(floor, name):
    """Whether a file of the floor may not include the header name."""
    if floor == BOTTOM:
        # The operating-system layer uses nothing of the launcher, not even
        # a file outside the floors such as the generated build_config.h.
        return floor_of(name) != BOTTOM
    if "/" not in name:
        return False
    target = floor_of(name)
    return target is not None and target not in ALLOWED[floor]


def offences():
    for folder in sorted(USES):
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            relative = path.relative_to(ROOT).as_posix()
            floor = floor_of(relative)
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and runs_up(floor, match.group(1)):
                    yield f"{relative}:{number}: includes {match.group(1)}"


def main():
    found = list(offences())
    for line in found:
        print(line)
    print(f"{len(found)} upward includes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
