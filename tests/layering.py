#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The include layering of src/, checked from the #include lines.

Every library exports the whole of src/ as its include folder, so the
compiler lets any folder include any other: this check is what holds the
layers. Each file belongs to a layer by its folder (the files at the top of
src/, the windows, make one); a layer may include its own files and those of
the layers listed for it, and Qt headers only as listed. Headers of the
system and of other libraries are free to all. Also reported: a cycle between
layers (which the table below would let through only if it were changed to
allow one).

Usage: layering.py SRC_DIR    exit status 1 on any fault, each one printed
"""

import os
import re
import sys

# Which of our layers each layer may include, beside itself.
ALLOWED = {
    "windows": {"controls", "vcl", "quiz", "sys", "assets"},
    "controls": {"vcl"},
    "vcl": {"sys"},
    "viewer": {"quiz", "sys"},
    "quiz": set(),
    "sys": set(),
}
# Which Qt headers each layer may include: all of them, or those named.
QT_ALL = None
QT_ALLOWED = {
    "windows": {"QString", "QChar"},
    "controls": QT_ALL,
    "vcl": QT_ALL,
    "viewer": QT_ALL,
    "quiz": set(),
    "sys": set(),
}
SOURCES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Qt's own headers: the class headers (<QString>), the module folders
# (<QtCore/...>) and the lower-case ones (<qglobal.h>).
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*(/.*)?|q\w+\.h)$")


def layer_of(path, src):
    """The layer of a file under src (None for a file outside src and assets)."""
    rel = os.path.relpath(path, src)
    if rel.startswith(".." + os.sep):
        outside = os.path.relpath(path, os.path.dirname(src)).split(os.sep)
        return "assets" if outside[0] == "assets" else None
    parts = rel.split(os.sep)
    return "windows" if len(parts) == 1 else parts[0]


def resolve(name, including, src):
    """The file a quoted include names: beside the including file, else below src."""
    for base in (os.path.dirname(including), src):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def find_cycle(edges):
    """A cycle of layers as a list (first layer repeated at the end), or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(src):
    src = os.path.abspath(src)
    faults = []
    edges = {}
    for folder, _, files in os.walk(src):
        for file in sorted(files):
            if not file.endswith(SOURCES):
                continue
            path = os.path.join(folder, file)
            layer = layer_of(path, src)
            shown = os.path.relpath(path, os.path.dirname(src))
            if layer not in ALLOWED:
                faults.append(f"{shown}: a folder of src/ that no layer of the table names")
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    quote, name = m.groups()
                    where = f"{shown}:{number}: {layer} includes {quote}{name}{'>' if quote == '<' else quote}"
                    target = resolve(name, path, src) if quote == '"' else None
                    if target:
                        other = layer_of(target, src)
                        if other != layer:
                            edges.setdefault(layer, set()).add(other)
                            if other not in ALLOWED[layer]:
                                faults.append(f"{where}, of {other}, which {layer} may not use")
                    elif quote == '"':
                        faults.append(f"{where}, a file that is not there")
                    elif QT_HEADER.match(name):
                        allowed = QT_ALLOWED[layer]
                        if allowed is not QT_ALL and name not in allowed:
                            faults.append(f"{where}, a Qt header, which {layer} may not use")
    cycle = find_cycle(edges)
    if cycle:
        faults.append("a cycle between layers: " + " -> ".join(cycle))
    return faults


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    print(f"layering: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
