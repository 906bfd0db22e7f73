#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Plays a run of the program with Orca, as a blind pupil would, and checks
what Orca speaks at each step (the SPEECH OUTPUT lines of its debug log).

The round buttons take no keyboard focus, so the pupil reaches them through
Orca's flat review, with the keys that README gives, from the first press
of a fresh X session on: out of it and back in (so that it lists what the
screen shows now), to the top, word by word to the button, Insert+KP_Divide
(the pointer to the item) and KP_Divide, Orca's click on the item under
review; with MATNAT_ORCA_LAYOUT=laptop, Orca's laptop layout and its
CapsLock chords (CapsLock+p, CapsLock+Control+u, CapsLock+l, CapsLock+9,
CapsLock+7). A click that opens a window is held until Orca has clicked and
let go then, so that the keys are released into the window beneath while
the new one opens. The first thirteen ok presses are Orca's clicks, and so
are the two with an error box, the fortieth and the closing press; the
fourteenth to thirty-ninth go through the Press action straight from this
script (pyatspi), as Orca's fallback calls it.

Checks: that Orca clicks once at each click (it clicks again on the
object's centre when it takes its click for failed); that Orca gets the
release of every key of a click that opens a window; the level prompt when
the quiz window opens; the ok prompt after "A"; that flat review lists the
ok button; for every press one utterance carrying the example, first (at
most a role word before it, and nothing before it),
then the two counts, and nothing with the school's name or "Всего 40
примеров"; a character the answer box drops told once («Только цифры»),
the box left empty, and ok on the empty box saying the example again; the
error box's message said once, also when Orca handles the click only after
the box has opened; the current example said once when an error box closes
with Return; the counts after the fortieth answer; the score and grade at
the result window; "Записано в дневник" after the diary line is written;
when the quiz window opens for a second run, its level prompt and nothing
of the first run; and Return on «Закрыть» bringing the title window back.

Usage: orca_run.py ORCA_DEBUG_LOG DIARY_FILE [TRANSCRIPT]
(with DISPLAY and the session bus of Orca and the program)"""
import ctypes
import os
import re
import subprocess
import sys
import time

import orca_speech
from atspi_reader import Checks, app, descendants, press

LOG, DIARY = sys.argv[1], sys.argv[2]
TRANSCRIPT = sys.argv[3] if len(sys.argv) > 3 else None
# While this file exists Orca takes a window that opens as if it had handled
# the click that opened it only afterwards (orca_launch.py).
LATE_CLICK = os.environ["MATNAT_ORCA_LATE_CLICK"]

PROGRAM = "Matnat"
# The run's length, to drive the run (tests/e2e/harness.sh reads it from the
# program's sources); what Orca says of it is checked against 40.
RUN = int(os.environ["MATNAT_EXAMPLES_PER_RUN"])
# The windows that a click opens, by their X window names.
TITLE, QUIZ, ERROR_BOX, RESULT, NAME_PROMPT = "^Тест по математике", "Кальмирская", "^Matnat$", "^Результат$", "matnat\\.txt$"
# Orca's keys for flat review and its click, in the layout it runs with
# (MATNAT_ORCA_LAYOUT): the desktop layout's keypad, or the laptop layout's
# CapsLock chords.
LAYOUT = os.environ.get("MATNAT_ORCA_LAYOUT", "desktop")
KEYS = {
    "desktop": {"review": "KP_Subtract", "top": "Insert+KP_Home", "next": "KP_Right",
                "route": "Insert+KP_Divide", "click": "KP_Divide"},
    "laptop": {"review": "Caps_Lock+p", "top": "Caps_Lock+Control_L+u", "next": "Caps_Lock+l",
               "route": "Caps_Lock+9", "click": "Caps_Lock+7"},
}[LAYOUT]
checks = Checks("orca")
check = checks.holds


# One press's utterance: an optional role word, the example, the two counts,
# an optional role word after.
PRESS = re.compile(r"^(?:(?P<role>[a-z]+) )?(?P<example>[0-9x :+=-]*x[0-9x :+=-]*)"
                   r"\. Всего примеров (?P<count>\d+)\. Решили правильно (?P<score>\d+)(?: [a-z ]+)?\.?$")
EXAMPLE = re.compile(r"x[0-9x :+=-]*=|=[0-9 ]*x|\d+ *[-+:]? *x")
# A mouse event that Orca generates, and its note that the pointer did not
# move (after which a click is made once more, on the object's centre).
MOUSE_EVENT = re.compile(r"EVENT SYNTHESIZER: Generating (\w+) mouse event at")
MOUSE_FAILED = "EVENT SYNTHESIZER: Mouse event possible failure."
# A key event as Orca logs it: its kind, then, some lines on, its key's name.
KEY_EVENT = re.compile(r"KEYBOARD_EVENT: +type=ATSPI_KEY_(PRESSED|RELEASED)_EVENT")
KEY_NAME = re.compile(r"^\s+keyval_name=\((.*)\)$")


class Speech(orca_speech.Speech):
    """What Orca has spoken so far, and the keys it got and the mouse events
    it made, read from its debug log as it grows."""

    def __init__(self, path):
        super().__init__(path)
        self.keys = []  # (pressed, key name) as Orca got them
        self.key_kind = None
        self.mouse = []  # [kind, failed] of each mouse event Orca generated

    def read_line(self, line):
        m = MOUSE_EVENT.search(line)
        if m:
            self.mouse.append([m.group(1), False])
        if MOUSE_FAILED in line and self.mouse:
            self.mouse[-1][1] = True
        m = KEY_EVENT.match(line)
        if m:
            self.key_kind = m.group(1) == "PRESSED"
        m = KEY_NAME.match(line)
        if m and self.key_kind is not None:
            self.keys.append((self.key_kind, m.group(1)))
            self.key_kind = None

    def wait_released(self, mark, names, seconds=5.0):
        """Waits until Orca has got the release of every key named, after
        the key mark; the names whose release it has not got."""
        end = time.time() + seconds
        while True:
            self.poll()
            missing = [n for n in names if (False, n) not in self.keys[mark:]]
            if not missing or time.time() > end:
                return missing
            time.sleep(0.05)


# No key repeats while a chord is held until the window it opens shows (a
# slow start can take longer than the repeat delay, and Orca would take each
# repeat for another click): a pupil's fingers are not on the keys that long.
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
display = x11.XOpenDisplay(None)
x11.XAutoRepeatOff(ctypes.c_void_p(display))
x11.XCloseDisplay(ctypes.c_void_p(display))

speech = Speech(LOG)
transcript = []


def step(name, utterances):
    transcript.append("## " + name)
    transcript.extend("SPEECH OUTPUT: '%s'" % u for u in utterances)


def key(*names):
    for name in names:
        subprocess.run(["xdotool", "key", name], check=True)
        time.sleep(0.05)


def window_shows(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                          capture_output=True).returncode == 0


def window_ids(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                          capture_output=True, text=True).stdout.split()


def held_chord(chord, opens, name):
    """Presses the keys of the chord and holds them until Orca makes its
    click, then lets them go, the last pressed first, as a pupil's fingers
    leave the keys: X gives the releases to the window beneath while the
    window that the click opens is still to come, and the program reads them
    only once that window is open. Then waits for the window, gives it the
    keyboard if the window manager has not, and checks that Orca got every
    release."""
    parts = chord.split("+")
    keys_mark, mouse_mark = len(speech.keys), len(speech.mouse)
    for part in parts:
        subprocess.run(["xdotool", "keydown", part], check=True)
    end = time.time() + 10
    while time.time() < end and not any(kind == "b1c" for kind, _ in speech.mouse[mouse_mark:]):
        time.sleep(0.005)
        speech.poll()
    for part in reversed(parts):
        subprocess.run(["xdotool", "keyup", part], check=True)
    end = time.time() + 10
    while time.time() < end and not window_shows(opens):
        time.sleep(0.05)
    shown = window_shows(opens)
    check("%s opens its window" % name, shown, "no window named %s" % opens)
    if shown:
        subprocess.run(["xdotool", "windowactivate", "--sync", window_ids(opens)[0]], check=True)
    missing = speech.wait_released(keys_mark, parts)
    check("%s: Orca got the release of every key of %s" % (name, chord), not missing,
          "no release of %s; Orca got %s" % (missing, speech.keys[keys_mark:]))


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)


def answer_box():
    quiz = next(w for w in app(PROGRAM) if w is not None and "Кальмирская" in w.name)
    return next(c for c in descendants(quiz) if c.getRoleName() == "text")


def type_into(box, text, what):
    """Types into a text box key by key, each once the box holds the ones
    before. The program gets a key only once Orca has seen it, which on a
    loaded machine can take seconds; Qt hands a key on by itself when no
    answer has come in D-Bus's 25 s, so a key that is not there after 30 s
    is lost."""
    for i, c in enumerate(text):
        subprocess.run(["xdotool", "type", c], check=True)
        end = time.time() + 30
        while time.time() < end and box.getText(0, -1) != text[:i + 1]:
            time.sleep(0.05)
        if box.getText(0, -1) != text[:i + 1]:
            break
    check("%s holds %s" % (what, text), box.getText(0, -1) == text, "it holds [%s]" % box.getText(0, -1))


def type_answer(text):
    type_into(answer_box().queryText(), text, "the answer box")


visited = []  # what the last flat review walk went through
blanks = []  # the presses after whose example Orca said «blank»


def review_to(target, skip=0):
    """Puts Orca's flat review on the word `target`; False when it lists none.
    Flat review is left and entered again, so that it lists what shows now
    (Orca also leaves it by itself when the focus moves). `skip` words
    `target` that come first are passed by."""
    for _ in range(2):
        mark = speech.mark()
        key(KEYS["review"])
        said = speech.wait(mark, lambda t: t in ("Entering flat review.", "Leaving flat review."), quiet=0.15)
        if "Entering flat review." in said:
            break
    mark = speech.mark()
    key(KEYS["top"])
    said = speech.wait(mark, quiet=0.15, seconds=2)
    visited[:] = said
    if said and said[-1].split() and said[-1].split()[0] == target:
        if skip == 0:
            return True
        skip -= 1
    for _ in range(40):
        mark = speech.mark()
        key(KEYS["next"])
        said = speech.wait(mark, quiet=0.1, seconds=1)
        visited.extend(said)
        if not said:
            return False
        if said[-1].strip() == target:
            if skip == 0:
                return True
            skip -= 1
    return False


def click_reviewed(target, name, until=None, seconds=8.0, skip=0, opens=None):
    """Flat review to the word, Orca's click; the utterances that follow."""
    found = review_to(target, skip)
    check("flat review lists %s (%s)" % (target, name), found, "went through: %s" % visited)
    if not found:
        checks.give_up("cannot go on without %s" % target)
    # The pointer goes to the item first (Orca's own Insert+KP_Divide). Orca
    # takes its click for failed when the pointer has not yet moved as it
    # looks, and then presses the button once more through its Press action:
    # a button pressed twice.
    key(KEYS["route"])
    time.sleep(0.4)
    mark = speech.mark()
    mouse_mark = len(speech.mouse)
    if opens:
        held_chord(KEYS["click"], opens, name)
    else:
        key(KEYS["click"])
    said = speech.wait(mark, until, seconds=seconds)
    step(name, said)
    clicks = [failed for kind, failed in speech.mouse[mouse_mark:] if kind == "b1c"]
    check("%s: Orca clicks once, where the pointer is" % name, clicks == [False],
          "Orca's clicks (True: it took one for failed): %s" % clicks)
    return said


def solve(example):
    t = example.replace(" ", "")
    rules = [
        (r"x-(\d+)=(\d+)", lambda b, a: a + b),
        (r"(\d+)-x=(\d+)", lambda s, b: s - b),
        (r"(\d+):x=(\d+)", lambda s, b: s // b),
        (r"x:(\d+)=(\d+)", lambda b, a: a * b),
        (r"(\d+)\+x=(\d+)", lambda a, s: s - a),
        (r"(\d+)x=(\d+)", lambda a, s: s // a),
    ]
    for pattern, answer in rules:
        m = re.fullmatch(pattern, t)
        if m:
            return answer(int(m.group(1)), int(m.group(2)))
    raise SystemExit("orca: cannot read the example [%s]" % example)


def check_press(n, said, score):
    """One press that issued example n: its example, checked and returned."""
    carrying = [u for u in said if EXAMPLE.search(u)]
    check("press %d: the example is said once" % n, len(carrying) == 1, "said: %s" % said)
    if not carrying:
        return None
    # Nothing before the example. After its own click Orca may read the line
    # of the focused box that the press emptied ("blank"), whenever its mouse
    # events come to it ahead of the program's: after the example.
    before = said[:said.index(carrying[0])]
    check("press %d: nothing is said before the example" % n, not before, "said: %s" % said)
    if "blank" in said:
        blanks.append(n)
    m = PRESS.match(carrying[0])
    check("press %d: the utterance is the example, then the counts" % n, m is not None, "said: [%s]" % carrying[0])
    if m is None:
        return None
    check("press %d: no more than a role word before the example" % n, m.group("role") in (None, "notification"),
          "said: [%s]" % carrying[0])
    check("press %d: the counts" % n, (int(m.group("count")), int(m.group("score"))) == (n, score),
          "said: [%s], expected %d and %d" % (carrying[0], n, score))
    noise = [u for u in said if "Кальмирская" in u or "Всего 40 примеров" in u]
    check("press %d: no window name or «Всего 40 примеров»" % n, not noise, "said: %s" % noise)
    return m.group("example")


def wait_press(n):
    return lambda t: bool(PRESS.match(t)) and ("Всего примеров %d." % n) in t


# The title window, as the program starts.
mark = 0
said = speech.wait(mark, lambda t: t.endswith("push button."), seconds=10)
step("the program starts", said)

said = click_reviewed("Начать", "«Начать»", lambda t: "Выберите свой уровень" in t, opens=QUIZ)
check("the quiz window opens with its level prompt, said once",
      len([u for u in said if "Выберите свой уровень" in u]) == 1, "said: %s" % said)

said = click_reviewed("A", "«A»", lambda t: "Нажмите" in t)
prompts = [u for u in said if "Нажмите" in u]
check("after A the ok prompt is said once", len(prompts) == 1 and prompts[0].rstrip(".").endswith('Нажмите     "ok"'),
      "said: %s" % said)

# The first three presses through flat review; the second answer is wrong.
score = 0
examples = []
for n in (1, 2, 3):
    said = click_reviewed("ok", "ok press %d" % n, wait_press(n))
    example = check_press(n, said, score)
    if example is None:
        checks.give_up("no example after press %d" % n)
    examples.append(example)
    answer = solve(example)
    if n == 2:
        answer += 1  # wrong: the next press does not count it
    type_answer(str(answer))
    if n != 2:
        score += 1

# A number too large: the error box, closed with Enter; the example on
# display is said once more as the focus comes back to the answer box.
for _ in range(len(str(solve(examples[-1])))):
    key("BackSpace")
type_answer("99999999999")
# The second time Orca handles the click only after the box has become
# active (as it does when busy), and so does not present the box's window.
TOO_LARGE = "'99999999999' is not a valid integer value."
for late in (False, True):
    how = " (the click heard late)" if late else ""
    if late:
        open(LATE_CLICK, "w").close()
    said = click_reviewed("ok", "ok press with an answer too large" + how, lambda t: TOO_LARGE in t,
                          opens=ERROR_BOX)
    if late:
        os.remove(LATE_CLICK)
    check("the error box is said once" + how, len([u for u in said if TOO_LARGE in u]) == 1, "said: %s" % said)
    mark = speech.mark()
    key("Return")
    said = speech.wait(mark, lambda t: examples[-1] in t)
    step("the error box closes with Enter" + how, said)
    again = [u for u in said if EXAMPLE.search(u)]
    check("after the error box the current example is said once" + how,
          len(again) == 1 and examples[-1] in again[0], "said: %s" % said)
    check("after the error box the example comes first" + how, bool(again) and
          re.match(r"^(?:[a-z]+ )?" + re.escape(examples[-1]) + r"(?:\.| |$)", again[0]) is not None,
          "said: %s" % again)
for _ in range(11):
    key("BackSpace")
type_answer(str(solve(examples[-1])))

# Ten more presses through flat review and Orca's click, as a pupil makes
# them. After the fifth, keys that the box drops: the first is told, the
# next is not, and the box keeps nothing of them; then ok on an empty box
# says the example again (and the counts go from the screen, as on any press).
DROPPED = "Только цифры"
for n in range(4, 14):
    said = click_reviewed("ok", "ok press %d" % n, wait_press(n))
    example = check_press(n, said, score)
    if example is None:
        checks.give_up("no example after press %d" % n)
    examples.append(example)
    if n == 5:
        for typed, told in (("-", 1), ("a", 0)):
            mark = speech.mark()
            type_text(typed)
            said = speech.wait(mark, lambda t: DROPPED in t, seconds=1.5 if told else 1.0)
            step("«%s» typed into the answer box" % typed, said)
            check("«%s» typed: «%s» said %d time(s)" % (typed, DROPPED, told),
                  len([u for u in said if DROPPED in u]) == told, "said: %s" % said)
            check("«%s» typed: the box stays empty" % typed, answer_box().queryText().getText(0, -1) == "",
                  "it holds [%s]" % answer_box().queryText().getText(0, -1))
        said = click_reviewed("ok", "ok press on the empty box", lambda t: example in t)
        again = [u for u in said if EXAMPLE.search(u)]
        check("ok on the empty box: the example is said once, first and alone",
              len(again) == 1 and re.match(r"^(?:notification )?" + re.escape(example) + r"\.?$", again[0])
              and said.index(again[0]) == 0, "said: %s" % said)
    type_answer(str(solve(example)))
    score += 1

# The presses up to the thirty-ninth through the Press action.
quiz = next(w for w in app(PROGRAM) if w is not None and "Кальмирская" in w.name)
ok_a = [c for c in descendants(quiz) if c.name == "ok"][0]
for n in range(14, RUN):
    mark = speech.mark()
    press(ok_a)
    said = speech.wait(mark, wait_press(n), quiet=0.2)
    step("ok press %d (Press action)" % n, said)
    example = check_press(n, said, score)
    if example is None:
        checks.give_up("no example after press %d" % n)
    examples.append(example)
    type_answer(str(solve(example)))
    score += 1

said = click_reviewed("ok", "ok press %d" % RUN, wait_press(RUN))
example = check_press(RUN, said, score)
type_answer(str(solve(example)))
score += 1
said = click_reviewed("ok", "the answer to the fortieth", lambda t: "Всего примеров 40." in t)
counts = [u for u in said if "Всего примеров 40. Решили правильно %d." % score in u]
check("after the fortieth the counts are said once", len(counts) == 1, "said: %s" % said)

# The panel's "Нажмите   ok" comes before the button.
said = click_reviewed("ok", "the closing press", lambda t: "Ваш балл" in t and "так держать" in t, skip=1,
                      opens=RESULT)
check("the result window: score and grade said", any("Ваш балл %d" % score in u for u in said) and
      any("Молодец, так держать!" in u for u in said), "said: %s" % said)

said = click_reviewed("Дневник", "«Дневник»", lambda t: "Введите имя" in t, opens=NAME_PROMPT)
# A Latin name: xdotool types a Cyrillic letter through a key that it maps
# for a moment, and with Orca holding each key until it has seen it, the
# program can read the key after the mapping is gone.
# Keys go to the window with the X input focus, which the window manager
# may give the prompt after it has been said.
def focused_window():
    return subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], capture_output=True,
                          text=True).stdout.strip()


end = time.time() + 30
while time.time() < end and not focused_window().endswith("matnat.txt"):
    time.sleep(0.05)
check("the name prompt has the keyboard", focused_window().endswith("matnat.txt"),
      "the keyboard is with [%s]" % focused_window())
prompt = next(w for w in app(PROGRAM) if w is not None and w.name.endswith("matnat.txt"))
name_box = next(c for c in descendants(prompt) if c.getRoleName() == "text").queryText()
type_into(name_box, "Ivanov", "the name box")
mark = speech.mark()
key("Return")
said = speech.wait(mark, lambda t: "Записано в дневник" in t, seconds=8)
step("the name typed and Enter", said)
check("«Записано в дневник» said once after the write", len([u for u in said if "Записано в дневник" in u]) == 1,
      "said: %s" % said)
try:
    lines = open(DIARY, "rb").read().decode("cp1251").splitlines()
except OSError as e:
    lines = [str(e)]
check("the diary holds the line", len(lines) == 1 and lines[0].endswith(
    "; Ivanov, Ваш балл %d. Молодец, так держать!" % score), "diary: %s" % lines)

said = click_reviewed("Закрыть", "«Закрыть»", lambda t: t.endswith("push button."), opens=TITLE)

# A second run: the window opens with its level prompt and nothing of the last run.
said = click_reviewed("Начать", "«Начать», a second run", lambda t: "Выберите свой уровень" in t, opens=QUIZ)
check("second run: the level prompt is said once", len([u for u in said if "Выберите свой уровень" in u]) == 1,
      "said: %s" % said)
stale = [u for u in said if EXAMPLE.search(u) or "Всего примеров" in u or "Решили" in u or "Нажмите" in u
         or "Ваш балл" in u or "Записано" in u or any(e in u for e in examples)]
check("second run: nothing stale is said", not stale, "said: %s" % stale)
said = click_reviewed("Выход", "«Выход» in the quiz window", lambda t: "Ваш балл 0" in t, opens=RESULT)
# Return presses «Закрыть», where the focus is when the result window opens.
mark = speech.mark()
key("Return")
said = speech.wait(mark, lambda t: t.endswith("push button."))
step("Return on «Закрыть» after the second run", said)
check("Return on «Закрыть»: the title window has the focus again", window_shows(TITLE) and
      any(t.endswith("push button.") for t in said), "said: %s" % said)
# Out through the Press action, with no key in flight: Qt 6.4 keeps a copy of
# each key event until the screen reader has answered for it, and a program
# that ends before then never frees it (LeakSanitizer reports it).
time.sleep(0.5)
title = next(w for w in app(PROGRAM) if w is not None and w.name.startswith("Тест по математике"))
press(next(c for c in descendants(title) if c.name == "Выход"))
time.sleep(1)
print("orca: «blank» after the example at presses %s" % (blanks or "none"))
if TRANSCRIPT:
    with open(TRANSCRIPT, "w", encoding="utf-8") as f:
        f.write("\n".join(transcript) + "\n")
checks.finish()
