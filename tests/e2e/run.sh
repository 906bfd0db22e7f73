#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end test of the real program under Xvfb with no window manager, driven
# by xdotool as a pupil would drive it: captions, geometry, clicks, typing,
# Enter, the frame's close button and the diary file on disk.
# Usage: run.sh PATH_TO_MATNAT
set -uo pipefail

source "$(dirname "$0")/harness.sh"
e2e_start e2e matnat -- "$@"
start_xvfb

start_app() {  # start_app [VAR=VALUE ...]: the environment of this start
  start_window app_pid title_id "$(title_regex title)" "$work/app.log" env "$@" "$matnat" ||
    { echo "e2e: no title window"; return 1; }
  sleep 0.3
}

finish_app() {  # finish_app NAME: waits for the exit and checks its status
  wait_exit "$app_pid"
  check "$1: exit status" "$exit_status" 0
  app_pid=
}

title_caption="Тест по математике$(printf '%48s' '')"

# 1. The title window as it appears; Enter at start ends the program.
start_app || exit 1
check "title caption" "$(xdotool getwindowname "$title_id")" "$title_caption"
check "title geometry" "$(geometry "$title_id")" "$(designed_geometry title)"
check "title class" "$(xprop -id "$title_id" WM_CLASS)" 'WM_CLASS(STRING) = "matnat", "Matnat"'
xdotool key Return
finish_app "Enter at start"

# 2. "Выход" ends it.
start_app || exit 1
click_on title.exit
finish_app "Выход"

# 3. The frame's close button ends it.
start_app || exit 1
python3 "$here/wm_close.py" "$title_id"
finish_app "close button"

# 4. A whole run: "Начать", level A, forty answers (one of them too large for
#    the box at first), the closing press, the result window, a diary line,
#    "Закрыть", and out. With Russian regional settings, so the diary's date
#    and time come in their formats.
russian=()
mkdir -p "$work/locale"
if localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8" 2>/dev/null; then
  russian=(LOCPATH="$work/locale" LC_ALL=ru_RU.UTF-8)
else
  echo "e2e: no ru_RU locale could be made; the run goes in the default locale"
fi
start_app "${russian[@]}" || exit 1
click_on title.start
quiz_id=$(wait_window "$(title_regex quiz)") || { echo "e2e: no quiz window"; exit 1; }
check "quiz caption" "$(xdotool getwindowname "$quiz_id")" "                  Кальмирская ср. школа  Ортанский улус"
check "quiz geometry" "$(geometry "$quiz_id")" "$(designed_geometry quiz)"
read -r ok_x ok_y < <(point quiz.ok_a)
click "$ok_x" "$ok_y"          # "A"
click "$ok_x" "$ok_y"          # the first "ok": example 1
for example in $(seq "$examples_per_run"); do
  if [ "$example" -eq 3 ]; then
    xdotool type --delay 20 "99999999999"
    click "$ok_x" "$ok_y"
    if error_id=$(wait_window "$(title_regex error)"); then
      check "error box title" "$(xdotool getwindowname "$error_id")" "Matnat"
      xdotool key Return
      wait_gone "$error_id"
      sleep 0.3
    else
      check "error box shown" "none" "a window named Matnat"
    fi
    xdotool key --delay 20 --repeat 11 BackSpace
  fi
  xdotool type --delay 20 "$((example % 9 + 1))"
  click "$ok_x" "$ok_y"
done
check "no result before the closing press" "$(xdotool search --onlyvisible --name "$(title_regex result)" | wc -l)" 0
click "$ok_x" "$ok_y"          # the closing press
result_id=$(wait_window "$(title_regex result)") || { echo "e2e: no result window"; exit 1; }
sleep 0.3
check "result geometry" "$(geometry "$result_id")" "$(designed_geometry result)"
click_on result.diary
diary="$HOME/matnat.txt"
if prompt_id=$(wait_window 'matnat\.txt'); then
  check "prompt title" "$(xdotool getwindowname "$prompt_id")" "$diary"
  sleep 0.3
  xdotool type --delay 50 "Ivanov"
  xdotool key Return
  wait_gone "$prompt_id"
  sleep 0.3
else
  check "name prompt shown" "none" "a window titled $diary"
fi
if [ -f "$diary" ]; then
  line=$(iconv -f CP1251 -t UTF-8 "$diary")
  echo "e2e: diary line: ${line%$'\r'}"
  if [ ${#russian[@]} -gt 0 ]; then
    date_re='[0-3][0-9]\.[01][0-9]\.20[0-9][0-9]' time_re='[0-2][0-9]:[0-5][0-9]:[0-6][0-9]'
  else
    date_re='[^;]+' time_re='[^;]+'
  fi
  if [[ "$line" =~ ^${date_re}\;\ ${time_re}\;\ Ivanov,\ Ваш\ балл\ [0-9]+\.\ .+$'\r'$ ]]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1)); echo "e2e FAIL diary line: [$line]"
  fi
  check "diary lines" "$(wc -l <"$diary")" 1
else
  check "diary file" "missing" "$diary"
fi
click_on result.close
wait_gone "$result_id"
wait_gone "$quiz_id"
check "quiz window closed" "$(xwininfo -id "$quiz_id" 2>/dev/null | grep -c IsViewable)" 0
click_on title.exit
finish_app "whole run"

# 5. The frame's close buttons: closing the result window leaves the quiz open;
#    closing the quiz window returns to the title window.
start_app || exit 1
click_on title.start
quiz_id=$(wait_window "$(title_regex quiz)") || { echo "e2e: no quiz window"; exit 1; }
click_on quiz.ok_b   # "B"
click_on quiz.ok_b   # its "ok"
click_on quiz.exit
result_id=$(wait_window "$(title_regex result)") || { echo "e2e: no result window"; exit 1; }
sleep 0.3
python3 "$here/wm_close.py" "$result_id"
wait_gone "$result_id"
sleep 0.3
check "quiz window open after the result closed" "$(xwininfo -id "$quiz_id" | grep -c IsViewable)" 1
python3 "$here/wm_close.py" "$quiz_id"
wait_gone "$quiz_id"
check "quiz window closed by its frame" "$(xwininfo -id "$quiz_id" 2>/dev/null | grep -c IsViewable)" 0
check "title window still open" "$(xwininfo -id "$title_id" | grep -c IsViewable)" 1
click_on title.exit
finish_app "frame close paths"

[ "$failures" -eq 0 ] || { echo "--- program output"; cat "$work/app.log"; }
echo "e2e: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
