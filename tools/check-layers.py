#!/usr/bin/env python3
"""Checks that every #include names only a folder its layer may use.

Usage: check-layers.py SOURCE_DIR LAYERS_FILE
LAYERS_FILE has one line per declared folder, "folder: dep dep ...", written
by the build from each library's DEPS. A folder may include itself, what its
DEPS may include (transitively); only its tests include tests/support.
The format folders of msgbase are private to msgbase: only msgbase itself,
the format's own folder, tests and fuzz targets include them.
Prints each offending include and exits 1 when there is one.
"""
import pathlib
import re
import sys

PRIVATE = ("msgbase/jam", "msgbase/squish", "msgbase/hudson")
OPEN_TO_PRIVATE = ("msgbase", "tests", "fuzz")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def load_layers(path):
    layers = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if ":" in line:
            folder, deps = line.split(":", 1)
            layers[folder.strip()] = deps.split()
    return layers


def closure(layers, folder, seen=None):
    seen = set() if seen is None else seen
    for dep in layers.get(folder, []):
        if dep not in seen:
            seen.add(dep)
            closure(layers, dep, seen)
    return seen


def owner(layers, path):
    """The declared folder a file belongs to (the longest matching prefix)."""
    best = None
    for folder in layers:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    source, layers_file = pathlib.Path(sys.argv[1]), sys.argv[2]
    layers = load_layers(layers_file)
    bad = []
    for file in sorted(source.rglob("*")):
        if file.suffix not in (".cpp", ".h") or "build" in file.relative_to(source).parts[0]:
            continue
        rel = file.relative_to(source).as_posix()
        home = owner(layers, rel)
        is_test = rel.endswith("_test.cpp") or "/testhelpers/" in rel
        for number, line in enumerate(file.read_text(encoding="latin-1").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or "/" not in m.group(1):
                continue
            target = m.group(1)
            for private in PRIVATE:
                if target.startswith(private + "/") and not rel.startswith(private + "/") \
                        and not rel.startswith(OPEN_TO_PRIVATE):
                    bad.append(f"{rel}:{number}: {target} is private to its format")
            if home is None:
                continue
            if target.startswith("tests/"):
                if not is_test:
                    bad.append(f"{rel}:{number}: product code includes the test fixture {target}")
                continue
            there = owner(layers, target)
            if there is None or there == home:
                continue
            if there not in closure(layers, home):
                bad.append(f"{rel}:{number}: {home} may not include {target} ({there})")
    for line in bad:
        print(line)
    print(f"{len(bad)} include(s) against the layers")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
