#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The layering check on small trees planted for it.

Each tree is a src/ of a few files with one fault: the check must reject it
with that fault's message, as it prints it. A tree that keeps the layers
must pass. The trees name the layers of the real table, so that a loosened
table (sys let include quiz, quiz let include Qt) fails here.

Usage: layering_test.py    exit status 1 on any case that went wrong
"""

import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layering.py")

# The files every tree holds: one header per layer, each including only
# what its layer may.
BASE = {
    "src/P_Main.cpp": '#include <QString>\n#include "controls/Button.h"\n#include "quiz/grades.h"\n',
    "src/controls/Button.h": '#include <QWidget>\n#include "vcl/forms.h"\n',
    "src/vcl/forms.h": '#include <QWidget>\n#include "sys/files.h"\n',
    "src/viewer/window.h": '#include <QChart>\n#include "quiz/grades.h"\n#include "sys/files.h"\n',
    "src/quiz/grades.h": "#include <array>\n#include <string>\n",
    "src/sys/files.h": "#include <cstdio>\n",
    "assets/assets.qrc": "",
}

# (what is planted, the files that differ from BASE, the lines the check must print)
CASES = [
    ("sys includes quiz", {"src/sys/files.h": '#include "quiz/grades.h"\n'},
     ["src/sys/files.h:1: sys includes \"quiz/grades.h\", of quiz, which sys may not use"]),
    ("quiz includes a Qt class header", {"src/quiz/grades.h": "#include <array>\n#include <QString>\n"},
     ["src/quiz/grades.h:2: quiz includes <QString>, a Qt header, which quiz may not use"]),
    ("quiz includes a Qt module header", {"src/quiz/grades.h": "#include <QtCore/qglobal.h>\n"},
     ["src/quiz/grades.h:1: quiz includes <QtCore/qglobal.h>, a Qt header, which quiz may not use"]),
    ("sys includes a lower-case Qt header", {"src/sys/files.h": "#include <qglobal.h>\n"},
     ["src/sys/files.h:1: sys includes <qglobal.h>, a Qt header, which sys may not use"]),
    ("the windows include a Qt header beyond their two",
     {"src/P_Main.cpp": '#include <QWidget>\n#include "quiz/grades.h"\n'},
     ["src/P_Main.cpp:1: windows includes <QWidget>, a Qt header, which windows may not use"]),
    ("the viewer includes the form layer", {"src/viewer/window.h": '#include "vcl/forms.h"\n'},
     ["src/viewer/window.h:1: viewer includes \"vcl/forms.h\", of vcl, which viewer may not use"]),
    ("vcl includes a window", {"src/vcl/forms.h": '#include "P_Main.cpp"\n'},
     ["src/vcl/forms.h:1: vcl includes \"P_Main.cpp\", of windows, which vcl may not use",
      "a cycle between layers: controls -> vcl -> windows -> controls"]),
    ("a quoted include of a file that is not there", {"src/quiz/grades.h": '#include "quiz/gone.h"\n'},
     ["src/quiz/grades.h:1: quiz includes \"quiz/gone.h\", a file that is not there"]),
    ("a folder no layer names", {"src/net/socket.h": "#include <cstdio>\n"},
     ["src/net/socket.h: a folder of src/ that no layer of the table names"]),
]


def plant(root, changes):
    files = dict(BASE)
    files.update(changes)
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return os.path.join(root, "src")


def run(src):
    done = subprocess.run([sys.executable, CHECKER, src], capture_output=True, text=True, check=False)
    return done.returncode, done.stdout.splitlines()


def main():
    failures = 0

    def fail(name, message):
        nonlocal failures
        failures += 1
        print(f"layering_test FAIL {name}\n  {message}")

    with tempfile.TemporaryDirectory() as root:
        status, lines = run(plant(os.path.join(root, "clean"), {}))
        if status != 0 or lines != ["layering: 0 faults"]:
            fail("a tree that keeps the layers", f"status {status}, printed {lines}")
        for i, (name, changes, expected) in enumerate(CASES):
            status, lines = run(plant(os.path.join(root, str(i)), changes))
            want = expected + [f"layering: {len(expected)} faults"]
            if status != 1 or lines != want:
                fail(name, f"expected status 1 and {want}\n  got status {status} and {lines}")
    print(f"layering_test: {len(CASES) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
