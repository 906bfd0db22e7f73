#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The teacher's viewer with a school year's diary (100,000 lines, a class of
# 30) and with a whole school's (2,000,000 lines), under Xvfb: from the
# process's start to the first paint of the whole window with the table
# filled, the summary computed and the chart drawn, beside a process that
# merely reads the file's bytes and the viewer's start-up with an empty
# diary, and the viewer again on two cores (taskset -c 0,1). Prints the
# medians with the machine's load; then, from one session after that first
# paint (matnat-diary-startup-bench --session), the window's stall for each
# appended line, three filter keystrokes, nine sorts, the file growing at
# 1 MB a second while sorted (the window's answer time to pings: p50, p90,
# max), the CSV and PDF exports, and the peak memory after each beside the
# budget; then one run's times of the steps inside. Leaves the window as
# it was measured in $work/shot.png and, if MATNAT_VIEWER_BENCH_SHOT is set,
# there.
# Usage: bench/viewer_startup.sh [RUNS] [LINES...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
runs=${1:-20}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 2000000)
bash "$root/scripts/build.sh" matnat-diary-startup-bench matnat-diary-read-bench
source "$root/tests/e2e/harness.sh"
source "$root/bench/rounds.sh"
start_xvfb 1280x1024
export HOME="$work/home"
mkdir -p "$HOME"
viewer="$build/bench/matnat-diary-startup-bench"
reader="$build/bench/matnat-diary-read-bench"
empty="$work/empty.txt"
: >"$empty"

for lines in "${sizes[@]}"; do
  year="$work/diary-$lines.txt"
  python3 "$root/tests/viewer/make_diary.py" "$year" "$lines"
  "$viewer" "$year" "$work/shot.png"
  [ -n "${MATNAT_VIEWER_BENCH_SHOT:-}" ] && cp "$work/shot.png" "$MATNAT_VIEWER_BENCH_SHOT"

  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  timed_rounds "$runs" 5 viewer "$viewer $year" read "$reader $year" empty "$viewer $empty" \
    two "taskset -c 0,1 $viewer $year"
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)

  python3 - "$lines" "$(stat -c %s "$year")" "$load_before" "$load_after" "$work"/times-*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[5:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
v, r, e, two = (statistics.median(times[n]) * 1000 for n in ("viewer", "read", "empty", "two"))
lines, size = int(sys.argv[1]), int(sys.argv[2])
goal = "500" if lines > 1000000 else f"{e + 60:.0f}, 60 past the empty diary"
print(f"viewer with {lines:,} lines ({size / 1e6:.1f} MB), median of {len(times['viewer'])} runs each under Xvfb, "
      f"in rotated rounds; load average {sys.argv[3]} before, {sys.argv[4]} after")
print(f"  to the first complete paint   {v:7.1f} ms   (goal {goal}, on the cores this machine has)")
print(f"  the same on two cores         {two:7.1f} ms   (taskset -c 0,1)")
print(f"  reading the file's bytes      {r:7.1f} ms")
print(f"  with an empty diary           {e:7.1f} ms")
print(f"  peak memory goal: under {(2 * size) / 2**20 + 100:.0f} MB (2 x the file + 100 MB)")
PY
  # The session appends to its file: a copy of its own.
  cp "$year" "$work/session.txt"
  "$viewer" "$work/session.txt" --session 2>/dev/null | sed 's/^/  session: /'
  echo "  inside one run: $("$reader" "$year" --phases)"
done
