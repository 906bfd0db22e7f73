#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the window system shows of the real program, read off the screen of
# Xvfb (no window manager): the round ok button's rim through a modal error
# box, the result window's modal run and an uncovering; the command line that
# changes nothing; the title and icon names from the executable file; the
# windows whole on a small screen at a scale factor of 1.5; every text's
# colour with the ordinary palette and its contrast under a high-contrast one.
# Usage: screen.sh PATH_TO_MATNAT
set -uo pipefail
source "$(dirname "$0")/harness.sh"
e2e_start screen matnat -- "$@"

start_app() {  # start_app PROGRAM [ARG...]: started, its title window in title_id
  start_window app_pid title_id "$(title_regex title)" "$work/app.log" "$@" && sleep 0.3
}
end_app() {
  end_process "$app_pid"
  app_pid=
}

# The quiz window's ok button of level A. Its looks differ at the rim: at the
# bottom, the outer and the inner pixel, and at the top the inner pixel.
read -r ok_left ok_top _ < <(box quiz.ok_a)
read -r ok_x ok_y < <(point quiz.ok_a)
bottom_out="$((ok_left + 24)),$((ok_top + 47))" bottom_in="$((ok_left + 24)),$((ok_top + 46))"
top_in="$((ok_left + 24)),$((ok_top + 1))"
# The bottom rim as each look draws it (outer, inner), and the top's inner pixel.
declare -A bottom=([normal]="000000 9f9f9f" [raised]="000000 000000" [pressed]="ffffff 000000")
declare -A top=([normal]="ffffff" [raised]="ffffff" [pressed]="000000")
look_at() {  # look_at bottom|top -> the look whose pixels are there, or the pixels
  local seen name
  if [ "$1" = bottom ]; then seen=$(python3 "$here/screen.py" pixels "$bottom_out" "$bottom_in")
  else seen=$(python3 "$here/screen.py" pixels "$top_in"); fi
  for name in normal pressed raised; do
    if [ "$1" = bottom ] && [ "$seen" = "${bottom[$name]}" ]; then echo "$name"; return; fi
  done
  if [ "$1" = top ]; then
    [ "$seen" = "${top[pressed]}" ] && { echo pressed; return; }
    [ "$seen" = "${top[normal]}" ] && { echo "normal or raised"; return; }
  fi
  echo "pixels $seen"
}
inside() {  # inside X,Y WINDOW_ID: whether the point lies within the window
  local px py x y w h
  IFS=, read -r px py <<<"$1"
  IFS=', x' read -r x y w h < <(geometry "$2")
  [ "$px" -ge "$x" ] && [ "$px" -lt $((x + w)) ] && [ "$py" -ge "$y" ] && [ "$py" -lt $((y + h)) ]
}

start_xvfb

# 1. The error box for a too-large answer opens from the ok button's click:
#    the button stays pressed while it is up (Qt's Leave from the modal
#    window draws nothing), and once it is closed the button reads pressed
#    where the box did not cover it and normal where closing it uncovered it.
start_app "$matnat" || exit 1
click_on title.start
quiz_id=$(wait_window "$(title_regex quiz)") || { echo "screen: no quiz window"; exit 1; }
click "$ok_x" "$ok_y"                             # "A"
check "ok button before any press" "$(look_at bottom)" normal
click "$ok_x" "$ok_y"                             # the first ok: example 1
xdotool type --delay 20 "99999999999"
xdotool mousemove "$ok_x" "$ok_y" mousedown 1
sleep 0.3
check "ok button pressed" "$(look_at bottom)" pressed
xdotool mouseup 1
if error_id=$(wait_window "$(title_regex error)"); then
  sleep 0.5
  inside "$bottom_out" "$error_id" && check "the error box leaves the bottom of the rim free" covered free
  check "ok button while the error box is up" "$(look_at bottom)" pressed
  covered_top=no
  inside "$top_in" "$error_id" && covered_top=yes
  xdotool key Return
  wait_gone "$error_id"
  sleep 0.5
  check "ok button after the box, where it was not covered" "$(look_at bottom)" pressed
  if [ "$covered_top" = yes ]; then
    check "ok button after the box, where closing it uncovered it" "$(look_at top)" "normal or raised"
  else
    check "the error box covers the top of the rim" "$covered_top" yes
  fi
else
  check "error box shown" none "a window named Matnat"
fi

# 2. A look left by a press dragged off the button (the raised look, drawn as
#    the pointer left it) reads normal where a window mapped over it and then
#    unmapped uncovered it.
xdotool key --delay 20 --repeat 11 BackSpace
xdotool mousemove "$ok_x" "$ok_y" mousedown 1
sleep 0.2
xdotool mousemove $((ok_x + 120)) "$ok_y"
sleep 0.2
xdotool mouseup 1
sleep 0.3
check "ok button after a press dragged off it" "$(look_at bottom)" raised
cover_id=
start_window cover_pid cover_id '^xmessage$' "$work/cover.log" \
  xmessage -geometry 120x120+$((ok_left - 30))+$((ok_top - 30)) "cover"
sleep 0.3
end_process "$cover_pid"
[ -n "$cover_id" ] && wait_gone "$cover_id"
sleep 0.5
check "ok button uncovered, bottom" "$(look_at bottom)" normal
check "ok button uncovered, top" "$(look_at top)" "normal or raised"

# 3. The closing press opens the result window modally: meanwhile the ok
#    button reads pressed where the result window leaves it free.
for example in $(seq "$examples_per_run"); do
  xdotool type --delay 10 "$((example % 9 + 1))"
  click "$ok_x" "$ok_y"
done
xdotool mousemove "$ok_x" "$ok_y" mousedown 1
sleep 0.2
xdotool mouseup 1
if result_id=$(wait_window "$(title_regex result)"); then
  sleep 0.5
  inside "$bottom_out" "$result_id" && check "the result window leaves the bottom of the rim free" covered free
  check "ok button during the result window's modal run" "$(look_at bottom)" pressed
else
  check "result window shown" none "a window named Результат"
fi
end_app

# 4. No command line: Qt's own options change nothing the program shows.
cat >"$work/style.qss" <<'QSS'
QPushButton { background: red; }
QSS
start_app "$matnat" -qwindowtitle Foo -reverse -qwindowgeometry 300x200+10+20 -stylesheet "$work/style.qss" || exit 1
check "caption with Qt's options given" "$(xdotool getwindowname "$title_id")" "Тест по математике$(printf '%48s' '')"
check "geometry with Qt's options given" "$(geometry "$title_id")" "$(designed_geometry title)"
# "Выход" stands where the layout puts it (not mirrored), in its own colours:
# near its left end the face of «Начать» near that one's.
read -r exit_left exit_top _ < <(box title.exit)
read -r start_left start_top _ < <(box title.start)
check "Выход's face with a style sheet given" \
  "$(python3 "$here/screen.py" pixels $((exit_left + 10)),$((exit_top + 4)))" \
  "$(python3 "$here/screen.py" pixels $((start_left + 10)),$((start_top + 4)))"
click_on title.exit
wait_exit "$app_pid"
check "Выход where the layout puts it ends the program" "$exit_status" 0
app_pid=

# 5. The title is the executable file's name, whatever name started it; the
#    windows' icon names are that title.
ln -s "$matnat" "$work/Drill"
start_app "$work/Drill" || exit 1
check "WM_ICON_NAME" "$(xprop -id "$title_id" WM_ICON_NAME)" 'WM_ICON_NAME(STRING) = "Matnat"'
check "_NET_WM_ICON_NAME" "$(xprop -id "$title_id" _NET_WM_ICON_NAME)" '_NET_WM_ICON_NAME(UTF8_STRING) = "Matnat"'
click_on title.start
quiz_id=$(wait_window "$(title_regex quiz)") || { echo "screen: no quiz window"; exit 1; }
check "quiz window's WM_ICON_NAME" "$(xprop -id "$quiz_id" WM_ICON_NAME)" 'WM_ICON_NAME(STRING) = "Matnat"'
click "$ok_x" "$ok_y"
click "$ok_x" "$ok_y"
xdotool type --delay 20 "99999999999"
click "$ok_x" "$ok_y"
if error_id=$(wait_window "$(title_regex error)"); then
  check "error box title through a link named Drill" "$(xdotool getwindowname "$error_id")" Matnat
  check "error box's WM_ICON_NAME" "$(xprop -id "$error_id" WM_ICON_NAME)" 'WM_ICON_NAME(STRING) = "Matnat"'
else
  check "error box titled Matnat through a link named Drill" "$(xdotool search --name '^Drill$' | wc -l) named Drill" "a window named Matnat"
fi
end_app
stop_xvfb

# 6. At a scale factor of 1.5 each window stands whole on a 1024 x 600
#    screen, and at its designed place on a 1280 x 1024 one.
whole_on() {  # whole_on WINDOW_ID WIDTH HEIGHT
  local x y w h
  IFS=', x' read -r x y w h < <(geometry "$1")
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$2" ] && [ $((y + h)) -le "$3" ] && echo whole || echo "$x,$y ${w}x$h"
}
near() {  # near WINDOW_ID WINDOW: the origin within a pixel of WINDOW's designed place at 1.5
  local x y dx dy
  IFS=', x' read -r x y _ < <(geometry "$1")
  IFS=', x' read -r dx dy _ < <(designed_geometry "$2")
  set -- "$1" $((dx * 3 / 2)) $((dy * 3 / 2))
  [ $((x - $2)) -ge -1 ] && [ $((x - $2)) -le 1 ] && [ $((y - $3)) -ge -1 ] && [ $((y - $3)) -le 1 ] && echo designed || echo "$x,$y"
}
for screen in 1024x600 1280x1024; do
  start_xvfb "$screen"
  sw=${screen%x*} sh=${screen#*x}
  QT_SCALE_FACTOR=1.5 start_app env QT_SCALE_FACTOR=1.5 "$matnat" || exit 1
  if [ "$screen" = 1024x600 ]; then
    check "title window whole on $screen" "$(whole_on "$title_id" "$sw" "$sh")" whole
  else
    check "title window at its place on $screen" "$(near "$title_id" title)" designed
  fi
  click_on title.start "$title_id" 3/2
  if quiz_id=$(wait_window "$(title_regex quiz)"); then
    sleep 0.3
    if [ "$screen" = 1024x600 ]; then
      check "quiz window whole on $screen" "$(whole_on "$quiz_id" "$sw" "$sh")" whole
    else
      check "quiz window at its place on $screen" "$(near "$quiz_id" quiz)" designed
    fi
    click_on quiz.exit "$quiz_id" 3/2
    if result_id=$(wait_window "$(title_regex result)"); then
      sleep 0.3
      if [ "$screen" = 1024x600 ]; then
        check "result window whole on $screen" "$(whole_on "$result_id" "$sw" "$sh")" whole
      else
        check "result window at its place on $screen" "$(near "$result_id" result)" designed
      fi
    else
      check "result window shown on $screen" none shown
    fi
  else
    check "quiz window shown on $screen" none shown
  fi
  end_app
  stop_xvfb
done

# 7. On a screen smaller than the windows each one goes to the top-left
#    corner on the axes where it is larger and moves the least way on the
#    others: the result window (544 x 165 at 184,169) is wider than 480
#    and, at its height, must rise to stand whole above 320.
start_xvfb 480x320
start_app "$matnat" || exit 1
check "title window larger than the screen" "$(geometry "$title_id" | cut -d' ' -f1)" "0,0"
click_on title.start "$title_id"
if quiz_id=$(wait_window "$(title_regex quiz)"); then
  sleep 0.3
  check "quiz window larger than the screen" "$(geometry "$quiz_id" | cut -d' ' -f1)" "0,0"
  click_on quiz.exit "$quiz_id"
  if result_id=$(wait_window "$(title_regex result)"); then
    sleep 0.3
    check "result window wider than the screen" "$(geometry "$result_id" | cut -d' ' -f1)" "0,155"
  else
    check "result window shown on 480x320" none shown
  fi
else
  check "quiz window shown on 480x320" none shown
fi
end_app
stop_xvfb

# 8. Each text of the three windows against its face, read off the screen:
#    with the ordinary palette in its layout's colour (teal and green under
#    4.5:1 there too), under a high-contrast scheme (qt6ct's palette: black
#    faces, white text) at 4.5:1 or more.
# measure PALETTE WINDOW_ID WHAT "LEFT TOP WIDTH HEIGHT" RRGGBB: the part of
# the client area that holds the text alone (no frame, bevel or rim) and the
# colour that the layout gives it (the theme's text colour where it gives none).
measure() {
  local x y l t w h face text ratio
  IFS=', x' read -r x y _ < <(geometry "$2")
  read -r l t w h <<<"$4"
  read -r face text ratio < <(python3 "$here/screen.py" text $((x + l)) $((y + t)) "$w" "$h")
  if [ "$1" = ordinary ]; then
    check "$3 in its layout's colour" "$text" "$5"
  else
    check "$3 at 4.5:1 or more under high contrast" \
      "$(awk -v r="$ratio" -v t="$text" -v f="$face" 'BEGIN { print (r >= 4.5) ? "readable" : r ":1, " t " on " f }')" \
      readable
  fi
}
for palette in ordinary high-contrast; do
  start_xvfb 1280x1024
  theme=()
  if [ "$palette" = high-contrast ]; then
    # The order of qt6ct's colours: window text, button, light, midlight,
    # dark, mid, text, bright text, button text, base, window, shadow,
    # highlight, highlighted text, link, visited link, alternate base, none,
    # tool tip base, tool tip text, placeholder text.
    mkdir -p "$HOME/.config/qt6ct"
    colours="#ffffffff, #ff000000, #ffffffff, #ffc0c0c0, #ff808080, #ff404040, #ffffffff, #ffffffff, #ffffffff,"
    colours="$colours #ff000000, #ff000000, #ff000000, #ff1aebff, #ff000000, #ffffff00, #ffc0c0ff, #ff000000,"
    colours="$colours #ff000000, #ff000000, #ffffffff, #ffc0c0c0"
    printf '[ColorScheme]\nactive_colors=%s\ninactive_colors=%s\ndisabled_colors=%s\n' \
      "$colours" "$colours" "$colours" >"$HOME/.config/qt6ct/high-contrast.conf"
    printf '[Appearance]\ncolor_scheme_path=%s\ncustom_palette=true\nstyle=Fusion\n' \
      "$HOME/.config/qt6ct/high-contrast.conf" >"$HOME/.config/qt6ct/qt6ct.conf"
    theme=(QT_QPA_PLATFORMTHEME=qt6ct)
  fi
  start_app env "${theme[@]}" "$matnat" || exit 1
  if [ "$palette" = high-contrast ]; then
    read -r face _ < <(python3 "$here/screen.py" text $(($(geometry "$title_id" | cut -d, -f1) + 10)) \
      $(($(geometry "$title_id" | cut -d, -f2 | cut -d' ' -f1) + 10)) 4 4)
    check "title window's face under the high-contrast scheme" "$face" 000000
  fi
  measure $palette "$title_id" "title: subtitle" "242 170 269 29" 000080
  measure $palette "$title_id" "title: heading" "272 64 257 49" ff0000
  measure $palette "$title_id" "title: «Выход»" "67 299 131 19" 000000
  measure $palette "$title_id" "title: «Начать»" "323 299 147 19" 000000
  click_on title.start
  if quiz_id=$(wait_window "$(title_regex quiz)"); then
    sleep 0.3
    measure $palette "$quiz_id" "quiz: «Всего 40 примеров»" "328 16 110 13" 008000
    measure $palette "$quiz_id" "quiz: the level prompt" "98 58 349 53" 000080
    measure $palette "$quiz_id" "quiz: «A»" "308 180 25 25" ff0000
    measure $palette "$quiz_id" "quiz: «B»" "412 180 25 25" ff0000
    measure $palette "$quiz_id" "quiz: «Выход»" "355 275 91 19" 000000
    click "$ok_x" "$ok_y"                         # "A"
    measure $palette "$quiz_id" "quiz: the ok prompt" "98 58 349 53" 000080
    measure $palette "$quiz_id" "quiz: «ok»" "308 180 25 25" 800080
    click "$ok_x" "$ok_y"                         # example 1
    xdotool type --delay 20 "12345"
    sleep 0.3
    measure $palette "$quiz_id" "quiz: the example" "98 58 349 53" 000080
    measure $palette "$quiz_id" "quiz: «Введите ответ»" "64 144 140 22" 800000
    measure $palette "$quiz_id" "quiz: the answer" "67 179 139 18" 000080
    measure $palette "$quiz_id" "quiz: «Всего примеров»" "184 272 150 16" 008080
    measure $palette "$quiz_id" "quiz: «Решили правильно»" "160 296 170 16" 008080
    click_on quiz.exit
    if result_id=$(wait_window "$(title_regex result)"); then
      sleep 0.3
      measure $palette "$result_id" "result: the score" "16 24 200 16" 000080
      measure $palette "$result_id" "result: the grade" "16 56 400 16" 000080
      measure $palette "$result_id" "result: «Закрыть»" "291 99 131 19" 000080
      measure $palette "$result_id" "result: «Дневник»" "59 99 139 19" 000000
    else
      check "result window shown ($palette)" none shown
    fi
  else
    check "quiz window shown ($palette)" none shown
  fi
  end_app
  stop_xvfb
done

[ "$failures" -eq 0 ] || { echo "--- program output"; cat "$work/app.log"; }
echo "screen: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
