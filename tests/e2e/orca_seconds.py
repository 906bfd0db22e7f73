#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How long a pupil listens at each ok press: every utterance that Orca spoke
for the press (a transcript that orca.sh writes) spoken in Russian by
espeak-ng into a WAV file and measured with sox. Prints, per press, the
seconds of speech and the seconds until the example begins, then the
medians over the presses.
Usage: orca_seconds.py TRANSCRIPT"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

EXAMPLE = re.compile(r"[0-9]+ *[-+:]? *x|x *[-:+] *[0-9]+")


def seconds(text, wav):
    if not text.strip():
        return 0.0
    subprocess.run(["espeak-ng", "-v", "ru", "-w", wav, text], check=True)
    out = subprocess.run(["soxi", "-D", wav], check=True, capture_output=True, text=True).stdout
    return float(out)


def steps(path):
    name, said = None, []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("## "):
            if name is not None:
                yield name, said
            name, said = line[3:], []
        elif line.startswith("SPEECH OUTPUT: '") and line.endswith("'"):
            said.append(line[len("SPEECH OUTPUT: '"):-1])
    if name is not None:
        yield name, said


def main():
    wav = os.path.join(tempfile.mkdtemp(), "u.wav")
    totals, waits = [], []
    for name, said in steps(sys.argv[1]):
        if not re.match(r"ok press \d+", name):
            continue
        total = sum(seconds(u, wav) for u in said)
        # Until the example: the utterances before the first that holds it,
        # and that one's words before the example.
        wait = 0.0
        for u in said:
            m = EXAMPLE.search(u)
            if m:
                wait += seconds(u[:m.start()], wav)
                break
            wait += seconds(u, wav)
        totals.append(total)
        waits.append(wait)
        print("%-32s %5.1f s, example after %4.1f s: %s" % (name, total, wait, " | ".join(said)))
    if totals:
        print("median of %d presses: %.1f s per press, the example after %.1f s" %
              (len(totals), statistics.median(totals), statistics.median(waits)))


main()
