#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The quick check that the two programs work together: under Xvfb one pupil
# plays a whole run of level A, writes it to the diary under her name, and
# the teacher's viewer opens that diary and exports it as CSV, which is read
# back: one row, her name, the score the diary holds, its grade.
# Usage: smoke.sh PATH_TO_MATNAT PATH_TO_MATNAT_DIARY
set -uo pipefail
source "$(dirname "$0")/harness.sh"
e2e_start smoke matnat viewer -- "$@"
start_xvfb 1280x1024

# The drill: «Начать», «A», the whole run, the closing press, «Дневник».
start_window app_pid title_id "$(title_regex title)" "$work/app.log" "$matnat" || { echo "smoke FAIL: no title window"; exit 1; }
click_on title.start
wait_window "$(title_regex quiz)" >/dev/null || { echo "smoke FAIL: no quiz window"; exit 1; }
# The presses alternate between two points of the button 20 pixels apart, so
# that no two make a double-click and none has to wait for the one before:
# the program takes the keys and clicks in the order they come.
read -r ok_x ok_y < <(point quiz.ok_a)
presses=0
press() {
  xdotool mousemove $((ok_x + (presses % 2 ? 10 : -10))) "$ok_y" click 1
  presses=$((presses + 1))
}
press   # «A»
press   # the first «ok»: example 1
for example in $(seq "$examples_per_run"); do
  xdotool type "$((example % 9 + 1))"
  press
done
press   # the closing press
result_id=$(wait_window "$(title_regex result)") || { echo "smoke FAIL: no result window"; exit 1; }
click_on result.diary
diary="$HOME/matnat.txt"
prompt_id=$(wait_window 'matnat\.txt') || { echo "smoke FAIL: no name prompt"; exit 1; }
for _ in $(seq 200); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$prompt_id" ] && break; sleep 0.05; done
xdotool type --delay 20 "Smoke"
xdotool key Return
for _ in $(seq 200); do [ -s "$diary" ] && break; sleep 0.05; done
line=$(iconv -f CP1251 -t UTF-8 "$diary" 2>&1)
score=
[[ "$line" =~ \;\ Smoke,\ Ваш\ балл\ ([0-9]+)\.\ (.+)$'\r'$ ]] && score=${BASH_REMATCH[1]} grade=${BASH_REMATCH[2]}
check "the diary holds the run" "$([ -n "$score" ] && echo "one line" || echo "[$line]")" "one line"
wait_gone "$prompt_id"
click_on result.close
wait_gone "$result_id"
click_on title.exit
wait_exit "$app_pid"
check "the drill ends by its «Выход»" "$exit_status" 0
app_pid=

# The viewer opens the teacher's own diary by itself; Ctrl+S exports the table.
start_window viewer_pid viewer_id '^Дневник результатов$' "$work/viewer.log" "$viewer" ||
  { echo "smoke FAIL: no viewer window"; exit 1; }
# No window manager gives it the keyboard: given as one would.
xdotool windowfocus --sync "$viewer_id"
csv="$work/runs.csv"
xdotool key ctrl+s
if dialog=$(wait_window '^Экспорт в CSV$'); then
  for _ in $(seq 200); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] && break; sleep 0.05; done
  xdotool key ctrl+a
  xdotool type --delay 5 "$csv"
  xdotool key Return
  for _ in $(seq 200); do [ -s "$csv" ] && break; sleep 0.05; done
else
  check "the export dialog" none "«Экспорт в CSV»"
fi
check "the CSV read back" "$(python3 - "$csv" 2>&1 <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
print(len(rows) - 1, *rows[1][2:5] if len(rows) > 1 else [], sep="|")
PY
)" "1|Smoke|$score|$grade"
python3 "$here/wm_close.py" "$viewer_id"
wait_exit "$viewer_pid"
check "the viewer ends by its window's close" "$exit_status" 0
viewer_pid=

echo "smoke: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
