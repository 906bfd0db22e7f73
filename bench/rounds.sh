# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the start-up benchmarks (after tests/e2e/harness.sh, for $work).
#
# timed_rounds RUNS PER_ROUND NAME COMMAND [NAME COMMAND...]
# Times the commands with hyperfine, RUNS each (rounded up to whole rounds of
# PER_ROUND), into $work/times-ROUND.json by their names. Each start waits
# 50 ms first, so that the display server has finished with the client
# before, and the order of the commands rotates by one each round, so that a
# change in the machine's load falls on all of them alike.
timed_rounds() {
  local runs=$1 per_round=$2
  shift 2
  local names=() commands=()
  while [ $# -gt 0 ]; do
    names+=("$1")
    commands+=("$2")
    shift 2
  done
  local n=${#names[@]} rounds=$(( (runs + per_round - 1) / per_round )) round i k cmds
  rm -f "$work"/times-*.json
  for round in $(seq 0 $((rounds - 1))); do
    cmds=()
    for i in $(seq 0 $((n - 1))); do
      k=$(( (i + round) % n ))
      cmds+=(-n "${names[$k]}" "${commands[$k]}")
    done
    hyperfine --style none --warmup 1 --runs "$per_round" -N --prepare 'sleep 0.05' \
      --export-json "$work/times-$round.json" "${cmds[@]}" >>"$work/hyperfine.log" 2>&1
  done
}
