#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the running program through the AT-SPI bus, as a screen reader
does, and checks what the bus reports: the windows' roles, that no hidden or
covered control is showing, that Press returns at once also when it opens a
modal window, the answer box named by the example and the counts, the
notifications that announce the ok prompt and the later presses, the
descriptions that carry the result, and the name of the name prompt's text
box.

Beside that it keeps the quiz window's states as a screen reader keeps them:
each control's "showing" and "visible" read once, when it is first met, and
from then on changed only by the bus's state-changed events (Orca works from
such a cache). After every step, over two runs, the cache must hold what a
fresh read gives. Prints one line per check and a summary.
Usage: atspi_check.py (with DISPLAY and the session bus of the program)"""
import time

import pyatspi
from gi.repository import GLib

from atspi_reader import Checks, app, descendants, find, press

checks = Checks("atspi")
check = checks.equal
wait_for = checks.wait_for


def window(name_start, role=None):
    def find_window():
        a = app("Matnat")
        if a is None:
            return None
        for w in a:
            if w is not None and w.name.startswith(name_start) and (role is None or w.getRoleName() == role):
                if w.getState().contains(pyatspi.STATE_SHOWING) or w.getState().contains(pyatspi.STATE_VISIBLE):
                    return w
        return None
    return wait_for(find_window, "the window " + name_start)


def control(win, name, role=None):
    return wait_for(lambda: find(win, name, role), "%s in %s" % (name, win.name))


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


# The states a reader caches, by object path: filled by events, and by a
# fresh read of what is still missing when an object is first met.
cache = {}
notifications = []  # names of notifications as they come to show
STATES = {"showing": pyatspi.STATE_SHOWING, "visible": pyatspi.STATE_VISIBLE}


def on_state(event):
    kind = event.type.split(":")[-1]
    if kind in STATES:
        cache.setdefault(event.source.path, {})[kind] = bool(event.detail1)
    if kind == "showing" and event.detail1 and event.source.getRoleName() == "notification":
        notifications.append(event.source.name)


pyatspi.Registry.registerEventListener(on_state, "object:state-changed:showing", "object:state-changed:visible")


def pump(seconds=0.6):
    """Lets the events that came in reach on_state."""
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def fresh(acc):
    states = acc.getState()
    return {kind: states.contains(state) for kind, state in STATES.items()}


quiz_controls = []


def check_cached_states(step):
    """The cached states of the quiz window's controls against a fresh read."""
    pump()
    wrong = []
    for acc in quiz_controls:
        now = fresh(acc)
        cached = cache.setdefault(acc.path, {})
        for kind in STATES:
            cached.setdefault(kind, now[kind])
        if cached != now:
            wrong.append("%s %s: cached %s, read %s" % (acc.getRoleName(), acc.name, cached, now))
    check("cached states match a fresh read after " + step, wrong, [])


title = window("Тест по математике")
check("title window's role", title.getRoleName(), "frame")
press(control(title, "Начать", "push button"))
quiz = window("                  Кальмирская")
check("quiz window's role", quiz.getRoleName(), "dialog")
time.sleep(0.5)
quiz_controls[:] = [c for c in descendants(quiz)]
check_cached_states("the quiz window opens")
check("the run starts with the level prompt", notifications, ["Выберите свой уровень"])
del notifications[:]
oks = [c for c in quiz_controls if c.name == "ok"]
check("ok buttons at the level choice", len(oks), 2)
check("ok buttons covered by A and B are not showing", [showing(c) for c in oks], [False, False])
check("A and B showing", [showing(control(quiz, n)) for n in ("A", "B")], [True, True])
answer = next(c for c in quiz_controls if c.getRoleName() == "text")
check("the hidden answer box is not showing", (answer.name, showing(answer)), ("Ответ", False))

check("Press on A returns at once", press(control(quiz, "A")) < 1.0, True)
time.sleep(0.5)
check_cached_states("A")
ok = [c for c in oks if showing(c)]
check("one ok button showing after A", ok, [oks[0]])
check("after A the ok prompt is announced", notifications, ['Нажмите     "ok"'])
del notifications[:]
press(ok[0])
time.sleep(0.5)
check_cached_states("the first ok press")
check("the answer box is showing", showing(answer), True)
panel = [c for c in quiz_controls if " x" in " " + c.name and "=" in c.name and c.getRoleName() == "label"]
check("the example is on the bus", len(panel), 1)
example = panel[0].name if panel else "?"
check("the answer box is named by the example and the counts",
      answer.name, example + ". Всего примеров 1. Решили правильно 0")
check("the answer box has the focus, so no announcement", (answer.getState().contains(pyatspi.STATE_FOCUSED),
                                                           notifications), (True, []))
check("the example labels the answer box", [(r.getRelationType(), r.getTarget(0).getRoleName())
                                            for r in panel[0].getRelationSet()] if panel else [],
      [(pyatspi.RELATION_LABEL_FOR, "text")])

answer.queryEditableText().setTextContents("5")
press(ok[0])
time.sleep(0.5)
second = answer.name
check("the second press is announced as the box's new name", notifications, [second])
check("the second press's name holds the count", second.endswith(". Всего примеров 2. Решили правильно " +
                                                                  second[-1]) and second != example, True)
del notifications[:]

answer.queryEditableText().setTextContents("99999999999")
took = press(ok[0])
check("Press on ok returns at once while it opens the error box", took < 1.0, True)
box = window("Matnat")
check("error box's role", box.getRoleName(), "alert")
press(control(box, "OK", "push button"))
time.sleep(0.5)
check_cached_states("the error box")
check("after the error the answer box is named by the example alone", answer.name, second.split(".")[0])

press(control(quiz, "Выход", "push button"))
result = window("Результат")
check("result window's role", result.getRoleName(), "dialog")
check_cached_states("the result window opens")
close = control(result, "Закрыть", "push button")
check("the result is in the description of its buttons", close.description, "Ваш балл 0. Правильно решенных примеров мало...")
press(control(result, "Дневник", "push button"))
prompt = wait_for(lambda: next((w for w in app("Matnat") if w is not None and w.name.endswith("matnat.txt")), None),
                  "the name prompt")
check("name prompt's role", prompt.getRoleName(), "dialog")
boxes = [c for c in descendants(prompt) if c.getRoleName() in ("text", "entry")]
check("the name prompt's text box is named by its prompt", [b.name for b in boxes], ["Введите имя"])
del notifications[:]
press(control(prompt, "Cancel", "push button"))
# Without a window manager the result window is not activated again: the
# announcement waits its second for that.
pump(1.5)
# Cancelling leaves the name empty; the line is written all the same.
check("the diary write is announced", notifications, ["Записано в дневник"])
press(close)
time.sleep(0.5)
check_cached_states("the run closes")

# A second run, at level B this time.
del notifications[:]
press(control(title, "Начать", "push button"))
window("                  Кальмирская")
time.sleep(0.5)
check_cached_states("the quiz window opens again")
check("the second run starts with the level prompt, nothing else", notifications, ["Выберите свой уровень"])
press(control(quiz, "B"))
time.sleep(0.5)
check_cached_states("B")
check("one ok button showing after B", [c for c in oks if showing(c)], [oks[1]])
press(control(quiz, "Выход", "push button"))
result = window("Результат")
press(control(result, "Закрыть", "push button"))
time.sleep(0.5)
check_cached_states("the second run closes")
press(control(title, "Выход", "push button"))
checks.finish()
