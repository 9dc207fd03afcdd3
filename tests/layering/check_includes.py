#!/usr/bin/env python3
"""Checks that imports run downward: a file includes only headers of its own
floor and of the floors below it, as cmake/floors.txt names them (the table
the build links the floors' libraries by). The platform headers
(platform/*.h) are the bottom floor; a file of platform/win32/ or
platform/posix/ belongs to the floor the table builds it into, and the
program's entry (main_<platform>.cpp) sits above every floor. Prints every
offending include and exits 1 if there is one."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
PLATFORMS = ("win32", "posix")
ENTRY = "main"


def read_floors():
    """floor -> the floors it uses directly, and platform file stem -> floor."""
    uses, pieces = {}, {}
    for line in (ROOT / "cmake" / "floors.txt").read_text(encoding="utf-8").splitlines():
        if not re.match(r"[a-z]", line):
            continue
        floor, below, files = (field.split() for field in line.split("|"))
        uses[floor[0]] = below
        for stem in files:
            pieces[stem] = floor[0]
    return uses, pieces


USES, PIECES = read_floors()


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
    "platform/win32/gdiplus_canvas.h"; None outside the floors."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) < 2:
        return None
    if parts[0] != "platform":
        return parts[0] if parts[0] in USES else None
    if len(parts) < 3 or parts[1] not in PLATFORMS:
        return "platform"
    stem = pathlib.PurePosixPath(parts[2]).stem
    stem = re.sub(rf"_{parts[1]}$", "", stem)
    if stem == ENTRY:
        return ENTRY
    return PIECES.get(stem, "platform")


def offences():
    for folder in sorted(USES):
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            relative = path.relative_to(ROOT).as_posix()
            allowed = ALLOWED[floor_of(relative)]
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or "/" not in match.group(1):
                    continue
                target = floor_of(match.group(1))
                if target is not None and target not in allowed:
                    yield f"{relative}:{number}: includes {match.group(1)}"


def main():
    found = list(offences())
    for line in found:
        print(line)
    print(f"{len(found)} upward includes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
