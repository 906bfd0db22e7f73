#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Text that does not come as a plain key press, into the quiz window's answer
# box on a real X server: a dead-key sequence of the US international layout
# (composed by Qt's input context) and a middle-click paste of the primary
# selection. The box keeps digits only. Beside it, ordinary Qt line edits in
# the same X session take both, so the test cannot pass because composing or
# the selection did not work here.
# Usage: input.sh PATH_TO_MATNAT PATH_TO_LINEEDIT_PROBE
set -uo pipefail
source "$(dirname "$0")/harness.sh"
e2e_start input matnat probe -- "$@"
start_xvfb
setxkbmap -layout us -variant intl || { echo "input: setxkbmap failed"; exit 1; }
# The new keymap settles in the server before any client reads it: a Qt
# program that reads a keymap half-way through its change gives up (abort).
for _ in $(seq 50); do
  xkbcomp "$DISPLAY" - 2>/dev/null | grep -q dead_acute && break
  sleep 0.1
done
sleep 0.5

probe_text() {  # probe_text NAME -> the last text that line edit held
  grep "^$1: " "$work/probe.log" | tail -n 1 | cut -d' ' -f2-
}
no_error_box() {  # no_error_box: "none", or the error box's title, after 1.5 s
  for _ in $(seq 15); do
    xdotool search --onlyvisible --name "$(title_regex error)" >/dev/null 2>&1 && { echo "an error box"; return; }
    sleep 0.1
  done
  echo none
}

# The positive control: the dead key composes in an ordinary line edit, and
# a middle-click pastes the selection into another.
start_window probe_pid probe_id '^probe$' "$work/probe.log" "$probe" || { echo "input FAIL: no probe window"; exit 1; }
sleep 0.3
IFS=', x' read -r px py pw ph < <(geometry "$probe_id")
xdotool mousemove $((px + pw / 2)) $((py + ph / 4)) click 1
sleep 0.2
xdotool key dead_acute e
sleep 0.3
check "dead acute then e in an ordinary line edit" "$(probe_text first)" "é"
xdotool key ctrl+a ctrl+c   # selects and copies it: the selection and the clipboard hold "é"
sleep 0.2
xdotool mousemove $((px + pw / 2)) $((py + ph * 3 / 4)) click 2
sleep 0.3
check "middle-click into an ordinary line edit" "$(probe_text second)" "é"

# The answer box: the same dead key and the same middle-click, then a digit.
# Were anything but the digit in the box, the ok press would bring the error
# box for an answer that is not a number.
start_window app_pid title_id "$(title_regex title)" "$work/app.log" "$matnat" || { echo "input: no title window"; exit 1; }
sleep 0.3
click_on title.start
wait_window "$(title_regex quiz)" >/dev/null || { echo "input: no quiz window"; exit 1; }
read -r ok_x ok_y < <(point quiz.ok_a)
read -r box_x box_y < <(point quiz.answer)
click "$ok_x" "$ok_y"                                 # "A"
click "$ok_x" "$ok_y"                                 # the first ok: the box is empty and focused
xdotool key dead_acute e
sleep 0.2
xdotool mousemove "$box_x" "$box_y" click 2
sleep 0.3
xdotool type --delay 20 5
click "$ok_x" "$ok_y"
check "the box held the digit alone" "$(no_error_box)" none
# And the box does report what is not a number: the letter pasted from the
# clipboard with Shift+Insert, which stays open to pupils.
xdotool mousemove "$box_x" "$box_y" click 1
sleep 0.2
xdotool key shift+Insert
sleep 0.2
click "$ok_x" "$ok_y"
check "a pasted letter brings the error box" "$(no_error_box)" "an error box"
end_process "$app_pid"
app_pid=

[ "$failures" -eq 0 ] || { echo "--- program output"; cat "$work/app.log"; echo "--- probe"; cat "$work/probe.log"; }
echo "input: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
