#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program under a window manager (openbox on Xvfb). Windows
# minimised and restored while their modal run goes on: the quiz window's
# run, then the result window's run nested in it. After each restore the run is where it was (the
# level chosen, not the quiz window's state after a run), the modal window
# still blocks the windows below it (a close request to them is refused, so
# the program goes on), and the run then ends as usual. Then, on a screen
# smaller than the title window, its frame stands at the screen's top-left
# corner, title bar and all; and at a scale factor of 2 every window and box
# stands whole on a 1280 x 1024 screen, start after start.
# Usage: openbox.sh PATH_TO_MATNAT
set -uo pipefail
source "$(dirname "$0")/harness.sh"
e2e_start openbox matnat -- "$@"
start_xvfb
start_openbox || exit 1

viewable() {  # viewable WINDOW_ID -> yes or no
  xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' && echo yes || echo no
}
wait_viewable() {  # wait_viewable WINDOW_ID
  for _ in $(seq 100); do [ "$(viewable "$1")" = yes ] && return 0; sleep 0.05; done
  return 1
}
# minimise_and_restore NAME WINDOW_ID: iconified by the window manager, then
# brought back by it, as a task bar does.
minimise_and_restore() {
  xdotool windowminimize "$2"
  wait_gone "$2"
  check "$1 minimised" "$(viewable "$2")" no
  sleep 0.5
  xdotool windowactivate "$2" 2>/dev/null
  wait_viewable "$2"
  check "$1 restored" "$(viewable "$2")" yes
  sleep 0.5
}
# refused NAME WINDOW_ID...: a close request to each window changes nothing
# while a modal window is up.
refused() {
  local name=$1 id
  shift
  for id in "$@"; do python3 "$here/wm_close.py" "$id"; done
  sleep 1
  check "$name: the program goes on" "$(kill -0 "$app_pid" 2>/dev/null && echo running || echo ended)" running
  for id in "$@"; do check "$name: window $id still open" "$(viewable "$id")" yes; done
}

start_window app_pid title_id "$(title_regex title)" "$work/app.log" "$matnat" || { echo "openbox: no title window"; exit 1; }
sleep 0.5
click_on title.start "$title_id"
quiz_id=$(wait_window "$(title_regex quiz)") || { echo "openbox: no quiz window"; exit 1; }
sleep 0.5

# red_in CONTROL: the pixels of the round buttons' «A» and «B» red there.
red_in() {
  local x y w h
  read -r x y w h < <(box "$1" "$quiz_id")
  python3 "$here/screen.py" count "$x" "$y" "$w" "$h" ff0000
}

# 1. The quiz window's run, level A chosen: «A» and «B» have gone.
click_on quiz.ok_a "$quiz_id"
check "«A» gone once chosen" "$(red_in quiz.ok_a)" 0
minimise_and_restore "quiz window" "$quiz_id"
check "after the restore, no «A»" "$(red_in quiz.ok_a)" 0
check "after the restore, no «B»" "$(red_in quiz.ok_b)" 0
refused "after the quiz window came back" "$title_id"

# 2. The result window's run, nested in the quiz window's.
click_on quiz.exit "$quiz_id"
if result_id=$(wait_window "$(title_regex result)"); then
  sleep 0.5
  minimise_and_restore "result window" "$result_id"
  refused "after the result window came back" "$title_id" "$quiz_id"
  # The runs end as usual: «Закрыть» closes both, the title window is back.
  click_on result.close "$result_id"
  wait_gone "$quiz_id"
  check "quiz window closed with the result" "$(viewable "$quiz_id")" no
else
  check "result window shown" none shown
fi
sleep 0.5
click_on title.exit "$title_id"
wait_exit "$app_pid"
check "exit status" "$exit_status" 0
app_pid=
end_process "$wm_pid"
stop_xvfb

# 3. A window larger than the screen: its frame (the manager's title bar
#    included) at the top-left corner, not only its client area.
start_xvfb 480x320
start_openbox || exit 1
start_window app_pid title_id "$(title_regex title)" "$work/app.log" "$matnat" || { echo "openbox: no title window"; exit 1; }
sleep 1
IFS=', x' read -r x y _ < <(geometry "$title_id")
read -r left _ top _ < <(xprop -id "$title_id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
check "frame of a window larger than the screen" "$((x - left)),$((y - top))" "0,0"
end_process "$app_pid"
app_pid=
end_process "$wm_pid"
stop_xvfb

# 4. At a scale factor of 2 on a 1280 x 1024 screen the three windows, the
#    error box and the name prompt stand whole, frame and all, at every
#    start (openbox reports the frames of the moment between while it
#    frames a window; the result window once stood with its right edge off
#    the screen in about one start in four).
whole() {  # whole WINDOW_ID -> "whole", or where its frame stands
  local x y w h l r t b
  IFS=', x' read -r x y w h < <(geometry "$1")
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  x=$((x - l)) y=$((y - t)) w=$((w + l + r)) h=$((h + t + b))
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ] && echo whole ||
    echo "frame at $x,$y ${w}x$h"
}
for start in 1 2 3 4; do
  start_xvfb 1280x1024
  start_openbox || exit 1
  start_window app_pid title_id "$(title_regex title)" "$work/app.log" env QT_SCALE_FACTOR=2 "$matnat" ||
    { echo "openbox: no title window at scale 2"; exit 1; }
  sleep 0.5
  check "start $start at scale 2: title window whole" "$(whole "$title_id")" whole
  click_on title.start "$title_id" 2
  if quiz_id=$(wait_window "$(title_regex quiz)"); then
    sleep 0.5
    check "start $start at scale 2: quiz window whole" "$(whole "$quiz_id")" whole
    click_on quiz.ok_a "$quiz_id" 2                # «A»
    click_on quiz.ok_a "$quiz_id" 2                # example 1
    xdotool type --delay 10 99999999999
    click_on quiz.ok_a "$quiz_id" 2
    if error_id=$(wait_window "$(title_regex error)"); then
      sleep 0.5
      check "start $start at scale 2: error box whole" "$(whole "$error_id")" whole
      xdotool key Return
      wait_gone "$error_id"
      sleep 0.3
    else
      check "start $start at scale 2: error box shown" none shown
    fi
    click_on quiz.exit "$quiz_id" 2
    if result_id=$(wait_window "$(title_regex result)"); then
      sleep 0.5
      check "start $start at scale 2: result window whole" "$(whole "$result_id")" whole
      click_on result.diary "$result_id" 2
      if prompt_id=$(wait_window 'matnat\.txt$'); then
        sleep 0.5
        check "start $start at scale 2: name prompt whole" "$(whole "$prompt_id")" whole
        xdotool key Escape
        wait_gone "$prompt_id"
      else
        check "start $start at scale 2: name prompt shown" none shown
      fi
    else
      check "start $start at scale 2: result window shown" none shown
    fi
  else
    check "start $start at scale 2: quiz window shown" none shown
  fi
  end_process "$app_pid"
  app_pid=
  end_process "$wm_pid"
  stop_xvfb
done

[ "$failures" -eq 0 ] || { echo "--- program output"; cat "$work/app.log"; }
echo "openbox: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
