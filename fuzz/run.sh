#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs each libFuzzer target for a while (default 120 s) from the committed
# corpus; new inputs go to a scratch folder, findings to fuzz/findings/.
# Usage: fuzz/run.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_ASAN_BUILD_DIR:-$root/build-asan}
seconds=${1:-120}
# The sanitizer build is the "asan" preset of CMakePresets.json.
(cd "$root" && cmake --preset asan -B "$build" >/dev/null)
cmake --build "$build" --target conversion_fuzz diary_fuzz
mkdir -p "$root/fuzz/findings"
for name in conversion diary; do
  scratch=$(mktemp -d)
  echo "== $name: $seconds s"
  "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/findings/$name-" "$scratch" "$root/fuzz/corpus/$name" 2>&1 |
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY)' || true
  rm -rf "$scratch"
done
ls "$root/fuzz/findings"/* >/dev/null 2>&1 && { echo "findings in fuzz/findings/"; exit 1; }
echo "no findings"
