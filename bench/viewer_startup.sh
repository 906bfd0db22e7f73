#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The teacher's viewer's start-up with a school year's diary (100,000 lines,
# a class of 30), under Xvfb: from the process's start to the first paint of
# the whole window with the table filled, the summary computed and the chart
# drawn (goal: 0.5 s), beside a process that merely reads the file's bytes
# and the viewer's start-up with an empty diary. Prints the medians, then
# one run's times of the steps inside: reading the lines, the table, the
# summary. Leaves the window as it was measured in $work/shot.png and, if
# MATNAT_VIEWER_BENCH_SHOT is set, there.
# Usage: bench/viewer_startup.sh [RUNS] [LINES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
runs=${1:-20}
lines=${2:-100000}
bash "$root/scripts/build.sh" matnat-diary-startup-bench matnat-diary-read-bench
source "$root/tests/e2e/harness.sh"
start_xvfb 1280x1024
export HOME="$work/home"
mkdir -p "$HOME"

year="$work/year.txt"
empty="$work/empty.txt"
python3 "$root/tests/viewer/make_diary.py" "$year" "$lines"
: >"$empty"
viewer="$build/bench/matnat-diary-startup-bench"
reader="$build/bench/matnat-diary-read-bench"
"$viewer" "$year" "$work/shot.png"
[ -n "${MATNAT_VIEWER_BENCH_SHOT:-}" ] && cp "$work/shot.png" "$MATNAT_VIEWER_BENCH_SHOT"

# A 50 ms pause before each start lets the display server finish with the
# client before; the order of the three rotates between rounds.
rounds=$(( (runs + 4) / 5 ))
names=(viewer read empty)
cmds_of=("$viewer $year" "$reader $year" "$viewer $empty")
for round in $(seq 0 $((rounds - 1))); do
  cmds=()
  for i in 0 1 2; do
    k=$(( (i + round) % 3 ))
    cmds+=(-n "${names[$k]}" "${cmds_of[$k]}")
  done
  hyperfine --style none --warmup 1 --runs 5 -N --prepare 'sleep 0.05' \
    --export-json "$work/times-$round.json" "${cmds[@]}" >>"$work/hyperfine.log" 2>&1
done

python3 - "$lines" "$(stat -c %s "$year")" "$work"/times-*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[3:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
v, r, e = (statistics.median(times[n]) * 1000 for n in ("viewer", "read", "empty"))
print(f"viewer start-up with {int(sys.argv[1]):,} lines ({int(sys.argv[2]) / 1e6:.1f} MB), "
      f"median of {len(times['viewer'])} runs each under Xvfb")
print(f"  to the first complete paint   {v:7.1f} ms   (goal 500)")
print(f"  reading the file's bytes      {r:7.1f} ms")
print(f"  with an empty diary           {e:7.1f} ms")
PY
echo "  inside one run: $("$reader" "$year" --phases)"
