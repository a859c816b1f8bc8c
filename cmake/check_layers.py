#!/usr/bin/env python3
"""Fails when an include of the library sources points up or sideways between the top folders.

platform <- Common <- calling, messaging: a folder may include itself and what lies beneath it, and calling and
messaging never include each other. Library code includes nothing of testing/. A module's tests may use the
fixtures in testing/, so long as what a fixture includes, at any depth, is open to the tests' own folder.
tests/, examples/, benchmarks/ and fuzz/ stand above everything and are not checked.

An include is found as the build finds it: beside the including file, then in its own top folder, then among
the headers that modules show in include/ or public/. One that matches no file of ours is a system header.
"""

import pathlib
import re
import sys

LAYERS = {"platform": 0, "Common": 1, "calling": 2, "messaging": 2}
TESTING = "testing"
SUFFIXES = {".h", ".c", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)


def may_include(source_top, header_top):
    if source_top == header_top:
        return True
    return header_top in LAYERS and LAYERS[header_top] < LAYERS[source_top]


def is_test(path):
    return "tests" in path.parts


def testing_module(path):
    return path.parts[1] if path.parts[0] == TESTING and len(path.parts) > 2 else None


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = sorted(
            path.relative_to(root)
            for top in [*LAYERS, TESTING]
            for path in (root / top).rglob("*")
            if path.suffix in SUFFIXES and path.is_file()
        )
        # Every trailing part of every path, so that "quib/text.h" finds Common/quib/include/quib/text.h.
        self.by_tail = {}
        for path in self.files:
            for start in range(len(path.parts)):
                self.by_tail.setdefault(pathlib.PurePath(*path.parts[start:]), []).append(path)
        self.includes = {path: INCLUDE.findall((root / path).read_text(errors="replace")) for path in self.files}

    def resolve(self, source, name):
        """The file that `#include name` in source means, or None for a header that is not ours."""
        beside = source.parent / name
        if beside in self.includes:
            return beside
        found = self.by_tail.get(pathlib.PurePath(name), [])
        own = [path for path in found if path.parts[0] == source.parts[0]]
        shown = [path for path in found if {"include", "public"} & set(path.parts[: -len(pathlib.PurePath(name).parts)])]
        for choice in (own, shown, found):
            if choice:
                return choice[0]
        return None


def fixture_reach(tree):
    """For each module of testing/, the top folders that it includes, directly or through other fixtures."""
    reach = {}
    uses = {}
    for path, names in tree.includes.items():
        module = testing_module(path)
        if not module:
            continue
        for name in names:
            header = tree.resolve(path, name)
            if header is None:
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


def problems(tree):
    reach = fixture_reach(tree)
    for module, tops in sorted(reach.items()):
        if "calling" in tops and "messaging" in tops:
            yield f"testing/{module} reaches both calling/ and messaging/: " + ", ".join(
                f'{path} includes "{name}"' for path, name in (tops["calling"], tops["messaging"])
            )
    for path, names in tree.includes.items():
        top = path.parts[0]
        if top == TESTING:
            continue
        for name in names:
            header = tree.resolve(path, name)
            if header is None:
                continue
            if header.parts[0] != TESTING:
                if not may_include(top, header.parts[0]):
                    yield f'{path} includes "{name}" ({header}): {top}/ may not include {header.parts[0]}/'
                continue
            if not is_test(path):
                yield f'{path} includes "{name}" ({header}): library code may not include testing/'
                continue
            for under, (why, what) in sorted(reach.get(testing_module(header), {}).items()):
                if not may_include(top, under):
                    yield (
                        f'{path} includes "{name}" ({header}), which reaches {under}/ through {why} '
                        f'including "{what}": {top}/ may not include {under}/'
                    )


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = list(problems(Tree(root)))
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print("Includes point towards the lower folders only: platform <- Common <- calling, messaging.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
