#!/usr/bin/env bash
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
  read -r x y w h < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                                               /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}')
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - l)),$((y - t)) $((w + l + r))x$((h + t + b))"
}
client_size() { xwininfo -id "$1" | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h}'; }
origin() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'; }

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

read -r x y < <(origin "$title_id")
xdotool mousemove $((x + 320 + 76)) $((y + 296 + 12)) click 1   # "Начать"
quiz_id=$(wait_window 'Кальмирская') || { echo "wm: no quiz window"; exit 1; }
sleep 0.5
check "quiz client size" "$(client_size "$quiz_id")" "537x341"
check "quiz frame origin" "$(frame "$quiz_id" | cut -d' ' -f1)" "255,146"

read -r x y < <(origin "$quiz_id")
xdotool mousemove $((x + 352 + 48)) $((y + 272 + 12)) click 1   # "Выход"
result_id=$(wait_window '^Результат$') || { echo "wm: no result window"; exit 1; }
sleep 0.5
check "result frame" "$(frame "$result_id")" "184,169 544x165"

read -r x y < <(origin "$result_id")
xdotool mousemove $((x + 288 + 68)) $((y + 96 + 12)) click 1    # "Закрыть"
wait_gone "$quiz_id"
read -r x y < <(origin "$title_id")
sleep 0.7
xdotool mousemove $((x + 64 + 68)) $((y + 296 + 12)) click 1    # "Выход"
wait_exit "$app_pid"
check "exit status" "$exit_status" 0
app_pid=

echo "wm: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
