#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the running program through the AT-SPI bus, as a screen reader
does, and checks what the bus reports: the windows' roles, that no hidden or
covered control is showing, that Press returns at once also when it opens a
modal window, the notification that carries the example and the counts after
each press and the descriptions that carry the result, and the name of the
name prompt's text box. Prints one line per check and a summary.
Usage: atspi_check.py (with DISPLAY and the session bus of the program)"""
import time

import pyatspi

passes = 0
failures = 0


def check(name, actual, expected):
    global passes, failures
    if actual == expected:
        passes += 1
    else:
        failures += 1
        print("atspi FAIL %s\n  expected: [%s]\n  actual:   [%s]" % (name, expected, actual), flush=True)


def wait_for(find, what, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    raise SystemExit("atspi: %s did not appear" % what)


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name.lower() == "matnat":
            return a
    return None


def descendants(acc):
    for child in acc:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def window(name_start, role=None):
    def find():
        a = app()
        if a is None:
            return None
        for w in a:
            if w is not None and w.name.startswith(name_start) and (role is None or w.getRoleName() == role):
                if w.getState().contains(pyatspi.STATE_SHOWING) or w.getState().contains(pyatspi.STATE_VISIBLE):
                    return w
        return None
    return wait_for(find, "the window " + name_start)


def control(win, name, role=None):
    def find():
        for c in descendants(win):
            if c.name == name and (role is None or c.getRoleName() == role):
                return c
        return None
    return wait_for(find, "%s in %s" % (name, win.name))


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def press(acc):
    """Presses through the Action interface; the seconds the call took."""
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    start = time.time()
    action.doAction(names.index("Press") if "Press" in names else 0)
    return time.time() - start


title = window("Тест по математике")
check("title window's role", title.getRoleName(), "frame")
press(control(title, "Начать", "push button"))
quiz = window("                  Кальмирская")
check("quiz window's role", quiz.getRoleName(), "dialog")
time.sleep(0.5)
oks = [c for c in descendants(quiz) if c.name == "ok"]
check("ok buttons at the level choice", len(oks), 2)
check("ok buttons covered by A and B are not showing", [showing(c) for c in oks], [False, False])
check("A and B showing", [showing(control(quiz, n)) for n in ("A", "B")], [True, True])
check("the hidden answer box is not showing", showing(control(quiz, "Ответ")), False)

check("Press on A returns at once", press(control(quiz, "A")) < 1.0, True)
time.sleep(0.5)
ok = [c for c in descendants(quiz) if c.name == "ok" and showing(c)]
check("one ok button showing after A", len(ok), 1)
press(ok[0])
time.sleep(0.5)
answer = control(quiz, "Ответ")
check("the answer box is showing", showing(answer), True)
panel = [c for c in descendants(quiz) if " x" in " " + c.name and "=" in c.name]
check("the example is on the bus", len(panel) >= 1, True)
example = panel[0].name if panel else "?"
check("the answer box's description holds the example and the counts",
      answer.description, example + ". Всего примеров 1. Решили правильно 0")
notes = [c for c in descendants(quiz) if c.getRoleName() == "notification"]
check("after the press a notification carries the example and the counts",
      [(n.name, showing(n)) for n in notes], [(example + ". Всего примеров 1. Решили правильно 0", True)])

answer.queryEditableText().setTextContents("99999999999")
took = press(ok[0])
check("Press on ok returns at once while it opens the error box", took < 1.0, True)
box = window("Matnat")
check("error box's role", box.getRoleName(), "alert")
press(control(box, "OK", "push button"))
time.sleep(0.5)

press(control(quiz, "Выход", "push button"))
result = window("Результат")
check("result window's role", result.getRoleName(), "dialog")
close = control(result, "Закрыть", "push button")
check("the result is in the description of its buttons", close.description, "Ваш балл 0. Правильно решенных примеров мало...")
press(control(result, "Дневник", "push button"))
prompt = wait_for(lambda: next((w for w in app() if w is not None and w.name.endswith("matnat.txt")), None),
                  "the name prompt")
check("name prompt's role", prompt.getRoleName(), "dialog")
boxes = [c for c in descendants(prompt) if c.getRoleName() in ("text", "entry")]
check("the name prompt's text box is named by its prompt", [b.name for b in boxes], ["Введите имя"])
press(control(prompt, "Cancel", "push button"))
time.sleep(0.5)
press(close)
time.sleep(0.5)
press(control(title, "Выход", "push button"))
print("atspi: %d passed, %d failed" % (passes, failures), flush=True)
raise SystemExit(1 if failures else 0)
