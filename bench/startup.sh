#!/usr/bin/env bash
# Start-up benchmark: the real program's start-up against a bare Qt window of
# the same size, both under Xvfb, several runs each. Prints the median wall
# times and peak memory and their ratios (goals: at most 1.15x in time and
# 1.20x in memory), and for comparison the same bare window holding one line
# of text, which is what drawing any text at all costs.
# Usage: bench/startup.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
runs=${1:-30}
bash "$root/scripts/build.sh" matnat-startup-bench matnat-floor-bench matnat-text-floor-bench
source "$root/tests/e2e/harness.sh"
start_xvfb

program="$build/bench/matnat-startup-bench"
floor="$build/bench/matnat-floor-bench"
text_floor="$build/bench/matnat-text-floor-bench"

hyperfine --style basic --warmup 5 --runs "$runs" -N \
  --export-json "$work/times.json" -n program "$program" -n floor "$floor" -n text-floor "$text_floor" \
  >"$work/hyperfine.log"

peak() {  # peak BINARY -> median peak resident set in KiB over the runs
  for _ in $(seq "$runs"); do /usr/bin/time -f '%M' "$1" 2>&1 >/dev/null | tail -n 1; done | sort -n |
    awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}
mem_program=$(peak "$program")
mem_floor=$(peak "$floor")
mem_text=$(peak "$text_floor")

python3 - "$work/times.json" "$mem_program" "$mem_floor" "$mem_text" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
p, f, t = results["program"], results["floor"], results["text-floor"]
mp, mf, mt = (float(v) for v in sys.argv[2:5])
print(f"start-up, median of {len(p['times'])} runs under Xvfb")
print(f"  program     {p['median'] * 1000:8.1f} ms   {mp / 1024:7.1f} MiB peak")
print(f"  floor       {f['median'] * 1000:8.1f} ms   {mf / 1024:7.1f} MiB peak")
print(f"  text floor  {t['median'] * 1000:8.1f} ms   {mt / 1024:7.1f} MiB peak")
print(f"  program / floor       time {p['median'] / f['median']:.3f}x (goal 1.15)   memory {mp / mf:.3f}x (goal 1.20)")
print(f"  program / text floor  time {p['median'] / t['median']:.3f}x                memory {mp / mt:.3f}x")
PY
