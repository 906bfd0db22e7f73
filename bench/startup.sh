#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up benchmark: the real program's start-up against a bare Qt window of
# the same size, both under Xvfb, several runs each. Prints the median wall
# times and peak memory and their ratios (goals: at most 1.15x in time and
# 1.20x in memory), and for comparison the same bare window holding one line
# of text, which is what drawing any text at all costs.
#
# Each start waits 50 ms first: after a client exits, the display server
# spends about as much processor time again tearing it down (measured here:
# some 20 ms), and started straight away the next run shares the processor
# with that (the bare window took 63 ms instead of 46). The runs go in rounds
# with the order of the three programs rotated, so that a change in the
# machine's load falls on all of them alike.
# Usage: bench/startup.sh [RUNS]   (RUNS per program, rounded up to whole rounds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
runs=${1:-30}
bash "$root/scripts/build.sh" matnat-startup-bench matnat-floor-bench matnat-text-floor-bench
source "$root/tests/e2e/harness.sh"
source "$root/bench/rounds.sh"
start_xvfb

program="$build/bench/matnat-startup-bench"
floor="$build/bench/matnat-floor-bench"
text_floor="$build/bench/matnat-text-floor-bench"

timed_rounds "$runs" 6 program "$program" floor "$floor" text-floor "$text_floor"

peak() {  # peak BINARY -> median peak resident set in KiB over the runs
  for _ in $(seq "$runs"); do /usr/bin/time -f '%M' "$1" 2>&1 >/dev/null | tail -n 1; done | sort -n |
    awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}
mem_program=$(peak "$program")
mem_floor=$(peak "$floor")
mem_text=$(peak "$text_floor")

python3 - "$mem_program" "$mem_floor" "$mem_text" "$work"/times-*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[4:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
p, f, t = (statistics.median(times[n]) for n in ("program", "floor", "text-floor"))
mp, mf, mt = (float(v) for v in sys.argv[1:4])
print(f"start-up, median of {len(times['program'])} runs each under Xvfb")
print(f"  program     {p * 1000:8.1f} ms   {mp / 1024:7.1f} MiB peak")
print(f"  floor       {f * 1000:8.1f} ms   {mf / 1024:7.1f} MiB peak")
print(f"  text floor  {t * 1000:8.1f} ms   {mt / 1024:7.1f} MiB peak")
print(f"  program / floor       time {p / f:.3f}x (goal 1.15)   memory {mp / mf:.3f}x (goal 1.20)")
print(f"  program / text floor  time {p / t:.3f}x                memory {mp / mt:.3f}x")
PY
