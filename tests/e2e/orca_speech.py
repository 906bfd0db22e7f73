# SPDX-License-Identifier: GPL-3.0-or-later
"""What Orca has spoken, read from its debug log as the log grows."""
import re
import time

# A SPEECH OUTPUT line: the text, then an optional voice, then the voice's
# settings; key and character echo put a space before those.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'( voice=\w+)?( ?)[\[{]")


class Speech:
    def __init__(self, path):
        self.file = open(path, encoding="utf-8", errors="replace")
        self.rest = ""
        self.said = []  # (text, echo, when read)

    def poll(self):
        self.rest += self.file.read()
        *lines, self.rest = self.rest.split("\n")
        now = time.time()
        for line in lines:
            m = SPOKEN.search(line)
            if m:
                self.said.append((m.group(1), m.group(3) == " ", now))
            self.read_line(line)

    def read_line(self, line):
        """Each line of the log as it is read, for what a caller follows
        beside the speech."""

    def mark(self):
        self.poll()
        return len(self.said)

    def since(self, mark):
        """The utterances since the mark, without key and character echo."""
        self.poll()
        return [t for t, echo, _ in self.said[mark:] if not echo]

    def first_after(self, mark, seconds, skip=lambda text: False):
        """The seconds from now until Orca's first utterance after the mark
        that is no echo and not one `skip` passes over, or None when there
        was none for `seconds`."""
        start = time.time()
        while time.time() - start < seconds:
            self.poll()
            for text, echo, when in self.said[mark:]:
                if not echo and not skip(text):
                    return when - start
            time.sleep(0.02)
        return None

    def wait(self, mark, until=None, seconds=6.0, quiet=0.5):
        """Waits for speech after the mark: until one utterance satisfies
        `until` (when given) and then no new line for `quiet` seconds."""
        end = time.time() + seconds
        seen, last = self.mark(), time.time()
        while time.time() < end:
            time.sleep(0.05)
            n = self.mark()
            if n != seen:
                seen, last = n, time.time()
            done = until is None or any(until(t) for t in self.since(mark))
            if done and n > mark and time.time() - last >= quiet:
                break
        return self.since(mark)
