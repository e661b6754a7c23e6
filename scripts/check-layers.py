#!/usr/bin/env python3
"""Fails when a module reaches up: an #include or a CMake link from one folder under src/
(or its tests under tests/) to a module that is not below it. The tests of a module may use
what the module may, and the test support; tests/e2e and bench/ and fuzz/ stand above it all.

The order lives in BELOW and nowhere else. The CMake links are checked against it rather than
read as the order, because the build accepts a link in any direction (static libraries may
even link in a circle): a link added only to quiet this check is reported like the include.
Every include must also be covered by the folder's links, since all modules share one include
folder and an undeclared use compiles silently.
"""

import pathlib
import re
import sys

# Each module with the modules directly below it; everything reachable from there is below too.
BELOW = {
    "core": [],
    "platform": ["core"],
    "toolkit": ["platform"],
    "skins": ["toolkit"],
    "remind": ["skins"],
    "alarm": ["skins"],
    "hotkeys": ["skins"],
    "clock": ["remind", "alarm", "hotkeys"],
    "app": ["clock"],  # holds the brevio executable
    "cli": ["skins"],  # brevio-cli, a program of its own beside the clock
}

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]*)"|<([^>]*)>)')
MODULE_DEF = re.compile(r"\bbrevio_module\s*\(\s*NAME\s+(\w+)")
ALIAS_DEF = re.compile(r"\badd_library\s*\(\s*brevio::(\w+)\s+ALIAS\b")
LINK = re.compile(r"\bbrevio::(\w+)")
SOURCE_SUFFIXES = {".cpp", ".h"}

errors = []


def rel(path):
    return path.relative_to(ROOT).as_posix()


SELF = rel(pathlib.Path(__file__).resolve())


def closure(module):
    """The modules below module; module itself only if the table runs in a circle."""
    seen, todo = set(), list(BELOW[module])
    while todo:
        name = todo.pop()
        if name not in seen and name in BELOW:
            seen.add(name)
            todo.extend(BELOW[name])
    return seen


below = {module: closure(module) for module in BELOW}

for module, lower in below.items():
    if module in lower:
        errors.append(f"{SELF}: the table puts {module} below itself")
    for name in BELOW[module]:
        if name not in BELOW:
            errors.append(f"{SELF}: {module} sits on {name}, which is no module of the table")

folders = {p.name for p in (ROOT / "src").iterdir() if p.is_dir()}
for name in sorted(folders - BELOW.keys()):
    errors.append(f"src/{name}: a module folder missing from the table in {SELF}; place it there")
for name in sorted(BELOW.keys() - folders):
    errors.append(f"{SELF}: the table names {name}, but src/{name} does not exist")


def checked_folders():
    """(tree, module, folder, lower): every module's folder in src/ and its tests in tests/,
    with the modules it may use. The test support is linked into every test, core's too."""
    for tree in ("src", "tests"):
        for module in sorted(BELOW):
            folder = ROOT / tree / module
            if folder.is_dir():
                yield tree, module, folder, below[module]
    if (ROOT / "tests/support").is_dir():
        yield "tests", "support", ROOT / "tests/support", {"core"}


def cmake_lines(folder):
    for path in sorted(folder.rglob("CMakeLists.txt")):
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            yield path, number, line.split("#", 1)[0]


# Where each brevio:: target is defined: (tree, module).
owner = {}
for tree, module, folder, _ in checked_folders():
    for _, _, line in cmake_lines(folder):
        for match in list(MODULE_DEF.finditer(line)) + list(ALIAS_DEF.finditer(line)):
            owner[match.group(1)] = (tree, module)

links = {}
for tree, module, folder, lower in checked_folders():
    linked = links.setdefault((tree, module), set())
    for path, number, line in cmake_lines(folder):
        for match in LINK.finditer(line):
            target = match.group(1)
            if target not in owner:
                errors.append(f"{rel(path)}:{number}: brevio::{target} is defined by no module")
                continue
            target_tree, target_module = owner[target]
            if tree == "src" and target_tree != "src":
                errors.append(f"{rel(path)}:{number}: {module} links brevio::{target}, "
                              f"a target of {target_tree}/{target_module}")
            elif target_module != module and target_module not in lower:
                errors.append(f"{rel(path)}:{number}: {module} links brevio::{target} of "
                              f"{target_module}, which is not below {module}")
            linked.add(target_module)


def reach(tree, module):
    """The module and everything its folder's links reach through the links in src/."""
    found, todo = set(), list(links.get((tree, module), ()))
    while todo:
        name = todo.pop()
        if name not in found:
            found.add(name)
            todo.extend(links.get(("src", name), ()))
    return found | {module}


for tree, module, folder, lower in checked_folders():
    # Tests include the test support as "support/file.h".
    extra = {"support"} if tree == "tests" else set()
    usable = reach(tree, module) | extra
    for path in sorted(folder.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, angled = match.groups()
            header = quoted if quoted is not None else angled
            first = header.split("/", 1)[0] if "/" in header else None
            if first is None or (angled is not None and first not in BELOW):
                continue  # a header beside the file, or a system or library header
            where = f"{rel(path)}:{number}"
            if first not in BELOW and first not in extra:
                errors.append(f'{where}: {module} includes "{header}"; our headers are '
                              'named "module/file.h" after a module of the table')
            elif first != module and first not in lower | extra:
                errors.append(f"{where}: {module} includes {header}, but {first} is not "
                              f"below {module}")
            elif first not in usable:
                errors.append(f"{where}: {module} includes {header}, but no target of "
                              f"{tree}/{module} links {first}")

if errors:
    print("Layering check failed: a module may use only the modules below it "
          f"(the order is in {SELF}).")
    for error in errors:
        print("  " + error)
    sys.exit(1)
print(f"Layering: {len(BELOW)} modules, no include or link reaches up.")
