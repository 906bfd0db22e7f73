#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program under a window manager (openbox on Xvfb): the windows'
# frames stand where the layout puts the windows' top-left corners, the title
# and quiz windows keep their client sizes, and the resizable result window's
# whole frame is 544 x 165. Usage: wm.sh PATH_TO_MATNAT
set -uo pipefail
matnat=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
suite=wm
source "$here/harness.sh"
start_xvfb

# frame WINDOW_ID -> "x,y wxh" of the window with its frame, from the
# client's geometry and the extents the manager reports.
frame() {
  local x y w h l r t b
  IFS=', x' read -r x y w h < <(geometry "$1")
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - l)),$((y - t)) $((w + l + r))x$((h + t + b))"
}
client_size() { geometry "$1" | cut -d' ' -f2; }
# click_in WINDOW_ID X Y: a left click at that point of the window's client area.
click_in() {
  local x y
  IFS=', x' read -r x y _ < <(geometry "$1")
  xdotool mousemove $((x + $2)) $((y + $3)) click 1
}

openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" 2>/dev/null; cleanup' EXIT
sleep 0.5

"$matnat" >>"$work/app.log" 2>&1 &
app_pid=$!
title_id=$(wait_window '^Тест по математике') || { echo "wm: no title window"; cat "$work/app.log"; exit 1; }
sleep 0.5
check "title client size" "$(client_size "$title_id")" "536x341"
check "title frame origin" "$(frame "$title_id" | cut -d' ' -f1)" "254,146"

click_in "$title_id" $((320 + 76)) $((296 + 12))   # "Начать"
quiz_id=$(wait_window 'Кальмирская') || { echo "wm: no quiz window"; exit 1; }
sleep 0.5
check "quiz client size" "$(client_size "$quiz_id")" "537x341"
check "quiz frame origin" "$(frame "$quiz_id" | cut -d' ' -f1)" "255,146"

click_in "$quiz_id" $((352 + 48)) $((272 + 12))    # "Выход"
result_id=$(wait_window '^Результат$') || { echo "wm: no result window"; exit 1; }
sleep 0.5
check "result frame" "$(frame "$result_id")" "184,169 544x165"

click_in "$result_id" $((288 + 68)) $((96 + 12))   # "Закрыть"
wait_gone "$quiz_id"
sleep 0.7
click_in "$title_id" $((64 + 68)) $((296 + 12))    # "Выход"
wait_exit "$app_pid"
check "exit status" "$exit_status" 0
app_pid=

echo "wm: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
