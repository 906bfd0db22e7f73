#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the teacher's viewer on the AT-SPI bus as a screen reader does: the
two tables' column headers, the date boxes' names, the charts' text
alternative (as their description), and the notification that carries a
filter's result once typing has paused, its name current when it shows
also for a client that keeps names (libatspi's cache on). Gives the keyboard
focus to the progress chart and types a filter, then clears it, so that a
screen reader listening (Orca, started by the caller) speaks them. With
Orca's debug log named by MATNAT_ORCA_LOG it also checks what Orca says:
what was opened, once the window shows; flat review of the rows' table
answering at once; nothing of the summary while the filter is typed, though
the summary had the focus before; the CSV dialog's title. Prints one line
per check and a summary.
Usage: viewer_atspi_check.py PUPIL ROWS PUPILS (with DISPLAY and the session
bus of the program); PUPIL is typed into the name filter, ROWS and PUPILS
are those of the diary opened."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

from atspi_reader import Checks, app, descendants, find
from orca_speech import Speech

checks = Checks("viewer_atspi")
check = checks.equal
wait_for = checks.wait_for


def frame():
    a = app("matnat-diary")
    return next((w for w in a if w is not None and w.name == "Дневник результатов"), None) if a is not None else None


def control(win, name, role):
    return wait_for(lambda: find(win, name, role), "%s «%s»" % (role, name))


def headers(table):
    t = table.queryTable()
    return [t.getColumnHeader(i).name if t.getColumnHeader(i) else None for i in range(t.nColumns)]


win = wait_for(frame, "the window")
check("the rows' table headers", headers(control(win, "Записи дневников", "table")),
      ["Дата", "Время", "Имя", "Балл", "Оценка", "Файл", "Строка"])
check("the summary's headers", headers(control(win, "Сводка по ученикам", "table")),
      ["Ученик", "Попыток", "Последний", "Лучший", "Средний", "Тренд"])
for name, role in (("Начало периода", "check box"), ("Конец периода", "check box"),
                   ("Дата начала периода", "spin button"), ("Дата конца периода", "spin button")):
    check("the date box «%s»" % name, control(win, name, role).getRoleName(), role)

chart = control(win, "График: баллы учеников", "filler")
check("the progress chart's text", chart.description.startswith("График баллов по датам. ")
      and ": попыток " in chart.description and ", последний балл " in chart.description, True)
bars = control(win, "График: распределение класса", "filler")
check("the distribution chart's text", bars.description.startswith(
    "Последние баллы класса, учеников по баллам последней попытки: 0–12 — "), True)
print("viewer_atspi: progress chart: %s" % chart.description, flush=True)

log = os.environ.get("MATNAT_ORCA_LOG")
speech = Speech(log) if log else None


def key(name):
    subprocess.run(["xdotool", "key", name], check=True)


def focus(acc):
    acc.queryComponent().grabFocus()
    wait_for(lambda: True if acc.getState().contains(pyatspi.STATE_FOCUSED) else None, "the focus on %s" % acc.name)
    time.sleep(1)


rows_table = control(win, "Записи дневников", "table")
summary = control(win, "Сводка по ученикам", "table")
if speech:
    opened = "Открыто файлов: 1. Строк: %s, учеников: %s." % (sys.argv[2], sys.argv[3])
    said = speech.wait(0, lambda t: "Открыто файлов: " in t, 10)
    check("Orca says what was opened", next((t for t in said if opened in t), None) is not None, True)
    print("viewer_atspi: at start Orca said: %s" % said, flush=True)

    # Flat review asks the table for its children: the rows shown, at once.
    # Orca says that it enters flat review before it asks.
    focus(rows_table)
    mark = speech.mark()
    key("KP_Subtract")
    seconds = speech.first_after(mark, 60, lambda t: t == "Entering flat review.")
    print("viewer_atspi: flat review on %s rows answered in %s s: %s" % (
        sys.argv[2], "%.2f" % seconds if seconds is not None else "no answer in 60", speech.wait(mark, seconds=3)),
        flush=True)
    # Not a measure of speed: a bound far above the answer and far below
    # a walk of every row.
    checks.holds("flat review answers within 8 s", seconds is not None and seconds < 8.0, "%s s" % seconds)
    key("KP_Subtract")
    time.sleep(1)

    # The summary has a current row, which the filter below changes.
    focus(summary)
    key("Down")
    time.sleep(1)

# The chart takes the focus: a screen reader reads its name and text.
chart.queryComponent().grabFocus()
time.sleep(2)

# A filter typed: the result comes as a notification once typing pauses.
# The notification is found first (a walk of the tree takes its time).
announcer = wait_for(lambda: next((c for c in descendants(win) if c.getRoleName() == "notification"), None),
                     "the notification")
name_filter = control(win, "Фильтр по имени", "text")
name_filter.queryComponent().grabFocus()
time.sleep(0.5)
mark = speech.mark() if speech else 0
typed = time.time()
name_filter.queryEditableText().setTextContents(sys.argv[1])
time.sleep(0.2)
said = announcer.name
if time.time() - typed < 0.45:
    check("no notification before typing pauses", said.startswith("Показано: "), False)
showing = lambda: announcer.getState().contains(pyatspi.STATE_SHOWING) and announcer.name.startswith("Показано: ")
wait_for(lambda: True if showing() else None, "the filter's notification", 5)
check("the filter's result as a notification", announcer.name.split(" из ")[0] != "Показано: 0", True)
print("viewer_atspi: filter notification: %s" % announcer.name, flush=True)
time.sleep(2)
if speech:
    said = speech.wait(mark, lambda t: t.startswith("Показано: "), 5)
    print("viewer_atspi: Orca while the filter was typed: %s" % said, flush=True)
    before = said[:next((i for i, t in enumerate(said) if t.startswith("Показано: ")), len(said))]
    check("Orca says nothing of the summary while the filter is typed",
          [t for t in before if "Сводка" in t or "table" in t or "таблица" in t], [])

    # A save dialog is said by its title first.
    mark = speech.mark()
    key("ctrl+s")
    said = speech.wait(mark, lambda t: "Экспорт в CSV" in t, 8)
    print("viewer_atspi: the CSV dialog opened: %s" % said, flush=True)
    checks.holds("Orca says the CSV dialog's title", any("Экспорт в CSV" in t for t in said), said)
    key("Escape")
    time.sleep(1)

# The filter cleared: the next notification, whose name a client that keeps
# names (libatspi's cache, read in the event's handler as a screen reader
# does) must have anew when it shows.
said_at_show = []


def on_event(event):
    if event.type.startswith("object:state-changed:showing") and event.detail1 == 1 \
            and event.source.getRoleName() == "notification":
        said_at_show.append(event.source.name)


pyatspi.Registry.registerEventListener(on_event, "object:state-changed:showing",
                                       "object:property-change:accessible-name")
announcer.get_application().set_cache_mask(Atspi.Cache.ALL)
first = announcer.name
name_filter.queryEditableText().setTextContents("")
context = GLib.MainContext.default()
until = time.time() + 4
while time.time() < until and not said_at_show:
    while context.pending():
        context.iteration(False)
    time.sleep(0.02)
pyatspi.Registry.deregisterEventListener(on_event, "object:state-changed:showing",
                                         "object:property-change:accessible-name")
wait_for(lambda: True if showing() and announcer.name != first else None, "the next notification", 5)
check("the next notification's name, read when it shows", said_at_show[-1:], [announcer.name])
print("viewer_atspi: next notification: %s" % announcer.name, flush=True)
time.sleep(2)

checks.finish()
