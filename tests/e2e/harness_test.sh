#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The harness's own clean-up and table, without a display: a script that
# sources it, adds two clean-up hooks and starts a process, then exits (also
# by a failure) leaves the hooks run last added first, the process ended and
# the scratch folder gone; the table gives the designed places.
# Usage: harness_test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
suite=harness
source "$here/harness.sh"

ended() {  # ended PID -> "ended" once the process is gone or a zombie, within 2 s
  for _ in $(seq 40); do
    case "$(ps -o stat= -p "$1" 2>/dev/null)" in "" | Z*) echo ended; return ;; esac
    sleep 0.05
  done
  echo running
}

for ending in "exit 0" "exit 1" "false"; do
  log="$work/child.log"
  rm -f "$log"
  bash -c '
    set -uo pipefail
    source "$1/harness.sh"
    echo "work $work" >>"$2"
    on_exit "echo first hook >>\"$2\""
    on_exit "echo second hook, work still there: \$([ -d \"\$work\" ] && echo yes) >>\"$2\""
    start_process sleeper /dev/null sleep 300
    echo "pid $sleeper" >>"$2"
    '"$ending" _ "$here" "$log"
  read -r _ child_work < <(grep '^work ' "$log")
  read -r _ child_pid < <(grep '^pid ' "$log")
  check "$ending: hooks run last added first" "$(grep hook "$log" | tr '\n' '|')" \
    "second hook, work still there: yes|first hook|"
  check "$ending: the process started is ended" "$(ended "$child_pid")" ended
  check "$ending: the scratch folder is gone" "$([ -e "$child_work" ] && echo there || echo gone)" gone
done

# A process started past the harness, and one that left its parent (as a
# daemon that forks does), are named at exit, killed, and fail the script;
# a script that ends all it started exits as it chose.
for how in "plain" "past the harness" "forked away"; do
  log="$work/left.log"
  rm -f "$log"
  bash -c '
    set -uo pipefail
    source "$1/harness.sh"
    suite=child
    start_process sleeper /dev/null sleep 300
    case "$3" in
      "past the harness") sleep 301 & echo "pid $!" >>"$2" ;;
      "forked away") ( sleep 302 & echo "pid $!" >>"$2" ) ;;
    esac
    exit 0
    ' _ "$here" "$log" "$how" >"$work/left.out" 2>&1
  status=$?
  if [ "$how" = plain ]; then
    check "$how: the exit status stands" "$status" 0
    check "$how: nothing named" "$(cat "$work/left.out")" ""
  else
    read -r _ stray < <(grep '^pid ' "$log")
    check "$how: the script fails" "$status" 1
    check "$how: the process is named" "$(grep -c "^child FAIL left behind at exit: $stray sleep 30" "$work/left.out")" 1
    check "$how: and ended" "$(ended "$stray")" ended
  fi
done

# A script's start names its arguments: each a full path, and one missing
# is its usage.
check "e2e_start gives full paths" "$(bash -c 'source "$1/harness.sh"; e2e_start probe a b -- x "$1"; echo "$suite $a $b $here"' probe.sh "$here")" \
  "probe $(pwd)/x $here $here"
check "e2e_start says the usage" "$(bash -c 'source "$1/harness.sh"; e2e_start probe program diary -- x; echo went on' probe.sh "$here" 2>&1; echo "status $?")" \
  "Usage: probe.sh PROGRAM DIARY
status 2"

# Each script that starts programs does it with the harness, which ends them.
for script in "$here"/*.sh "$here"/../packaging/*.sh; do
  case "$(basename "$script")" in harness.sh | harness_test.sh) continue ;; esac
  check "$(basename "$script") sources the harness" "$(grep -c '^source ".*/harness\.sh"$' "$script")" 1
done

check "a control's box on the screen" "$(box quiz.ok_a)" "551 314 49 49"
check "a control's centre" "$(point title.start)" "650 454"
check "a control's centre at a scale of 3/2" \
  "$(geometry() { echo "381,219 804x512"; }; point quiz.exit 1 3/2)" "981 645"
check "a window's designed geometry" "$(designed_geometry result)" "184,169 544x165"

echo "harness: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
