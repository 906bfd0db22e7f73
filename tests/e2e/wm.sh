#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program under a window manager (openbox on Xvfb): the windows'
# frames stand where the layout puts the windows' top-left corners, the title
# and quiz windows keep their client sizes, the resizable result window's
# whole frame is 544 x 165, and the frame of an error box with a short
# message shows the title "Matnat" whole, as read off the screen against the
# same title on a wide window. Usage: wm.sh PATH_TO_MATNAT
set -uo pipefail
source "$(dirname "$0")/harness.sh"
e2e_start wm matnat -- "$@"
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

# frame_strip WINDOW_ID -> "x,y wxh top": the frame and its title bar's height.
frame_strip() {
  local l r t b
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$(frame "$1") $t"
}
# title_pixels MODE FRAME_STRIP FILE: reads a frame's title bar off the
# screen. "text" keeps in FILE the title's text as a wide window's frame
# draws it (the pixels between its icon and buttons that differ from the
# title bar around them); "find" says whether that text stands somewhere in
# this frame's title bar, pixel for pixel ("whole"), or not.
title_pixels() {
  python3 - "$here" "$@" <<'PY'
import json
import sys
# screen.py's grab(), without the command line that the file runs at its end.
source = open(sys.argv[1] + "/screen.py").read().rsplit("\nmain()", 1)[0]
tools = {"__name__": "screen", "__doc__": ""}
exec(source, tools)
mode, frame, path = sys.argv[2:5]
xy, wh, top = frame.split()
x, y = map(int, xy.split(","))
bar = tools["grab"](x + 1, y + 2, int(wh.split("x")[0]) - 2, int(top) - 4)
if mode == "text":
    width = len(bar[0])
    background = [max(set(row[width // 4:3 * width // 4]), key=row.count) for row in bar]
    ink = [c for c in range(width // 4, 3 * width // 4) if any(row[c] != bg for row, bg in zip(bar, background))]
    if not ink:
        sys.exit("no title text on the reference frame")
    json.dump([row[ink[0]:ink[-1] + 1] for row in bar], open(path, "w"))
else:
    text = [[tuple(px) for px in row] for row in json.load(open(path))]
    span = len(text[0])
    found = any(all(row[o:o + span] == t for row, t in zip(bar, text)) for o in range(len(bar[0]) - span + 1))
    print("whole" if found else "cut (its %d px of text are not in the %d px title bar)" % (span, len(bar[0])))
PY
}

openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
on_exit 'kill "$wm_pid" 2>/dev/null; [ -n "${reference_pid:-}" ] && kill "$reference_pid" 2>/dev/null'
sleep 0.5

# The reference: "Matnat" on a wide frame, active as the error box will be.
xmessage -title Matnat -geometry 400x60+300+300 reference >/dev/null 2>&1 &
reference_pid=$!
reference_id=$(wait_window '^Matnat$') || { echo "wm: no reference window"; exit 1; }
sleep 0.7
title_pixels text "$(frame_strip "$reference_id")" "$work/title.json" || exit 1
kill "$reference_pid"
wait "$reference_pid" 2>/dev/null
reference_pid=
wait_gone "$reference_id"
# The diary cannot be written (a folder has its name): an error box with the
# shortest message the program shows.
mkdir "$HOME/matnat.txt"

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

click_in "$result_id" $((56 + 72)) $((96 + 12))    # "Дневник"
prompt_id=$(wait_window 'matnat.txt$') || { echo "wm: no name prompt"; exit 1; }
sleep 0.5
xdotool type abc
xdotool key Return
box_id=$(wait_window '^Matnat$') || { echo "wm: no error box"; cat "$work/app.log"; exit 1; }
sleep 0.7
check "error box title shown whole" "$(title_pixels find "$(frame_strip "$box_id")" "$work/title.json")" "whole"
xdotool key Return
wait_gone "$box_id"
sleep 0.5
click_in "$result_id" $((288 + 68)) $((96 + 12))   # "Закрыть"
wait_gone "$quiz_id"
sleep 0.7
click_in "$title_id" $((64 + 68)) $((296 + 12))    # "Выход"
wait_exit "$app_pid"
check "exit status" "$exit_status" 0
app_pid=

echo "wm: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
