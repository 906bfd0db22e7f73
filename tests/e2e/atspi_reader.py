# SPDX-License-Identifier: GPL-3.0-or-later
"""What the scripts that read a program on the AT-SPI bus share: the tally of
their checks, waiting for an object to come, the program's application, the
walk over an object's descendants, and a press through the Action
interface."""
import time

import pyatspi


class Checks:
    """A script's checks, counted; each failure is printed under the script's
    name, and the summary line ends the script."""

    def __init__(self, suite):
        self.suite = suite
        self.passes = 0
        self.failures = 0

    def equal(self, name, actual, expected):
        # Formatted only on failure: printing bus objects asks the bus.
        if actual == expected:
            self.passes += 1
        else:
            self.fail(name, "expected: [%s]\n  actual:   [%s]" % (expected, actual))

    def holds(self, name, ok, detail=""):
        if ok:
            self.passes += 1
        else:
            self.fail(name, detail)

    def fail(self, name, detail):
        self.failures += 1
        print("%s FAIL %s\n  %s" % (self.suite, name, detail), flush=True)

    def wait_for(self, find, what, seconds=10):
        """What `find` gives once it gives something; the script ends when
        nothing has come after `seconds`."""
        end = time.time() + seconds
        while time.time() < end:
            found = find()
            if found is not None:
                return found
            time.sleep(0.1)
        raise SystemExit("%s: %s did not appear" % (self.suite, what))

    def give_up(self, why):
        """Ends the script where it cannot go on, with the counts so far."""
        raise SystemExit("%s: %s; %d passed, %d failed" % (self.suite, why, self.passes, self.failures))

    def finish(self):
        print("%s: %d passed, %d failed" % (self.suite, self.passes, self.failures), flush=True)
        raise SystemExit(1 if self.failures else 0)


def app(name):
    """The application of that name on the bus, None before it is there."""
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == name:
            return a
    return None


def descendants(acc):
    for child in acc:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(acc, name, role=None):
    """The first descendant of that name (and role, when given), or None."""
    return next((c for c in descendants(acc) if c.name == name and (role is None or c.getRoleName() == role)), None)


def press(acc):
    """Presses through the Action interface; the seconds the call took (a
    press that opens a modal window must still return at once)."""
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    start = time.time()
    action.doAction(names.index("Press"))
    return time.time() - start
