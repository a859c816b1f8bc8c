#!/usr/bin/env python3
"""Fails when an include or a CMake link points up or sideways between the top folders.

platform <- Common <- calling, messaging: a folder may use itself and what lies beneath it, and calling and
messaging never use each other. Library code uses nothing of testing/. A module's tests may use the fixtures in
testing/, so long as what a fixture includes, at any depth, is open to the tests' own folder. tests/, examples/,
benchmarks/ and fuzz/ stand above everything and are not checked.

An include is found as the build finds it: beside the including file, then on the include paths that the module
is given (include/, public/ and source/ of its own folder, the tests' folders for its tests, the folders that its
CMakeLists.txt names), then among what modules show in include/ or public/ (and in source/, for tests, through the
_internals targets). A quoted name that matches a file of ours only by its tail is reported; any other name that
is found nowhere is a system header. `#include MACRO` is not followed, so library code may not use it.

CMake is read too: each target of add_module, add_library, add_executable and add_module_tests belongs to the top
folder of its CMakeLists.txt, and its link lists and include directories must keep to the same rules. The programs
that a module's tests NEED are only run, so they may stand anywhere. Targets from
outside packages (those with `::` or a variable) are not ours.
"""

import os
import pathlib
import re
import sys

LAYERS = {"platform": 0, "Common": 1, "calling": 2, "messaging": 2}
TESTING = "testing"
SUFFIXES = {".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".inl", ".inc", ".def", ".ipp", ".tcc"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\b[ \t]*(.*?)[ \t]*$', re.MULTILINE)
COMMAND = re.compile(r"\b(\w+)\s*\(([^()]*)\)")
LINKS = {"target_link_libraries", "add_module", "add_module_tests"}
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "SHARED", "MODULE", "STATIC", "OBJECT", "LIBRARIES", "SYSTEM",
            "BEFORE", "AFTER"}


def may_use(source_top, used_top, test=False):
    if source_top not in LAYERS or source_top == used_top:
        return True
    if used_top == TESTING:
        return test
    return used_top in LAYERS and LAYERS[used_top] < LAYERS[source_top]


def is_test(path):
    return "tests" in path.parts


def testing_module(path):
    return path.parts[1] if path.parts[0] == TESTING and len(path.parts) > 2 else None


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def normal(path):
    """The path without `.` and `..`, or None when it leaves the tree."""
    path = pathlib.PurePath(os.path.normpath(path))
    return None if path.parts[:1] == ("..",) or path.is_absolute() else path


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = sorted(
            path.relative_to(root)
            for top in [*LAYERS, TESTING]
            for path in (root / top).rglob("*")
            if path.suffix in SUFFIXES and path.is_file()
        )
        self.known = set(self.files)
        self.by_tail = {}
        for path in self.files:
            for start in range(len(path.parts)):
                self.by_tail.setdefault(pathlib.PurePath(*path.parts[start:]), []).append(path)
        self.includes = {}
        for path in self.files:
            text = (root / path).read_text(errors="replace")
            self.includes[path] = [(line_of(text, m.start()), re.sub(r"\s*(//|/\*).*", "", m.group(1)))
                                   for m in INCLUDE.finditer(text)]
        self.lists = sorted(path.relative_to(root) for path in root.rglob("CMakeLists.txt")
                            if not path.relative_to(root).parts[0].startswith(("build", ".")))
        self.commands = {path: list(commands(root / path)) for path in self.lists}
        self.named_dirs = {}
        for path, found in self.commands.items():
            for _, name, args in found:
                if name == "target_include_directories":
                    self.named_dirs.setdefault(path.parent, []).extend(
                        d for d in (directory(path.parent, a) for a in args[1:]) if d)
        modules = {path.parent for path in self.lists}
        self.shown = [m / sub for m in sorted(modules) for sub in ("include", "public")]
        self.internal = [m / "source" for m in sorted(modules)]

    def module(self, path):
        for parent in path.parents:
            if (self.root / parent / "CMakeLists.txt").is_file():
                return parent
        return pathlib.PurePath()

    def roots(self, source):
        module = self.module(source)
        own = [module / sub for sub in ("include", "public", "source")]
        if is_test(source):
            own += [p for p in source.parents if p.is_relative_to(module / "tests")]
        for folder in [module, *module.parents]:
            own += self.named_dirs.get(folder, [])
        return own + self.shown + (self.internal if is_test(source) else [])

    def resolve(self, source, name):
        """The file that `#include "name"` or `<name>` in source means, None for a system header, or why neither."""
        quoted, name = name.startswith('"'), name.strip('<>"')
        for folder in [source.parent, *self.roots(source)]:
            path = normal(folder / name)
            if path in self.known:
                return path
        tail = normal(name)
        if quoted and tail and self.by_tail.get(tail):
            return f"found on no include path of its module, only by its tail as {self.by_tail[tail][0]}"
        return None


def commands(path):
    """(line, command, arguments) of each CMake command in the file, comments left out."""
    text = re.sub(r"#[^\n]*", lambda m: " " * len(m.group(0)), path.read_text(errors="replace"))
    for m in COMMAND.finditer(text):
        args = re.findall(r'"[^"]*"|[^\s"]+', m.group(2))
        yield line_of(text, m.start()), m.group(1).lower(), [a.strip('"') for a in args]


def directory(cmake_dir, arg):
    """The folder of the tree that an include directory names, or None for one outside it or not known here."""
    arg = re.sub(r"^\$<BUILD_INTERFACE:(.*)>$", r"\1", arg)
    for variable, folder in (("${CMAKE_CURRENT_SOURCE_DIR}", cmake_dir), ("${PROJECT_SOURCE_DIR}", pathlib.PurePath())):
        if arg.startswith(variable):
            arg = folder / arg[len(variable):].lstrip("/")
            break
    else:
        if arg in KEYWORDS or arg.startswith("/"):
            return None
        arg = cmake_dir / arg
    return None if "$" in str(arg) else normal(arg)


def fixture_reach(tree):
    """For each module of testing/, the top folders that it includes, directly or through other fixtures."""
    reach = {}
    uses = {}
    for path, names in tree.includes.items():
        module = testing_module(path)
        if not module:
            continue
        for _, name in names:
            header = tree.resolve(path, name)
            if not isinstance(header, pathlib.PurePath):
                continue
            if header.parts[0] == TESTING:
                uses.setdefault(module, set()).add(testing_module(header))
            else:
                reach.setdefault(module, {}).setdefault(header.parts[0], (path, name))
    changed = True
    while changed:
        changed = False
        for module, others in uses.items():
            for other in others - {module}:
                for top, why in reach.get(other, {}).items():
                    if top not in reach.setdefault(module, {}):
                        reach[module][top] = why
                        changed = True
    return reach


def include_problems(tree):
    reach = fixture_reach(tree)
    for module, tops in sorted(reach.items()):
        if "calling" in tops and "messaging" in tops:
            yield f"testing/{module} reaches both calling/ and messaging/: " + ", ".join(
                f"{path} includes {name}" for path, name in (tops["calling"], tops["messaging"])
            )
    for path, names in tree.includes.items():
        top = path.parts[0]
        for line, name in names:
            where = f"{path}:{line}: {top}/"
            if not re.fullmatch(r'<[^>]+>|"[^"]+"', name):
                if top != TESTING:
                    yield f"{where} includes {name}, which names no file: library code spells its includes out"
                continue
            header = tree.resolve(path, name)
            if isinstance(header, str):
                yield f"{where} includes {name}, {header}"
                continue
            if header is None or top == TESTING:
                continue
            under = header.parts[0]
            if under != TESTING:
                if not may_use(top, under):
                    yield f"{where} includes {name} ({header}): {top}/ may not include {under}/"
                continue
            if not is_test(path):
                yield f"{where} includes {name} ({header}): library code may not include {TESTING}/"
                continue
            for under, (why, what) in sorted(reach.get(testing_module(header), {}).items()):
                if not may_use(top, under):
                    yield (f"{where} includes {name} ({header}), which reaches {under}/ through {why} "
                           f"including {what}: {top}/ may not include {under}/")


def cmake_problems(tree):
    """Link lists and include directories of each target, against the top folder that the target lies in."""
    targets = {}
    tests = set()
    for path, found in tree.commands.items():
        for _, name, args in found:
            if not args or "$" in args[0]:
                continue
            if name in ("add_module", "add_library", "add_executable"):
                targets[args[0]] = path.parts[0]
                if name == "add_module":
                    targets[args[0] + "_internals"] = path.parts[0]
                if is_test(path) or any(is_test(pathlib.PurePath(a)) for a in args[1:]):
                    tests.add(args[0])
            elif name == "add_module_tests":
                targets[args[0] + "_tests"] = path.parts[0]
                tests.add(args[0] + "_tests")
    for path, found in tree.commands.items():
        top = path.parts[0]
        for line, name, args in found:
            if not args or top not in LAYERS:
                continue
            target = args[0] + ("_tests" if name == "add_module_tests" else "")
            test = target in tests or is_test(path)
            where = f"{path}:{line}: {top}/ target {target}"
            if name in LINKS:
                # What a module's tests NEED they only run, as a program or a loaded module; they link none of it.
                linked = args[1:args.index("NEEDS")] if name == "add_module_tests" and "NEEDS" in args else args[1:]
                for used in linked:
                    if used in targets and not may_use(top, targets[used], test):
                        yield f"{where} links {used}: {top}/ may not use {targets[used]}/"
            elif name == "target_include_directories":
                for arg in args[1:]:
                    folder = directory(path.parent, arg)
                    if folder is not None and folder.parts and not may_use(top, folder.parts[0], test):
                        yield f"{where} includes the folder {folder}: {top}/ may not include {folder.parts[0]}/"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    tree = Tree(root)
    found = [*include_problems(tree), *cmake_problems(tree)]
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print("Includes and links point towards the lower folders only: platform <- Common <- calling, messaging.",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
