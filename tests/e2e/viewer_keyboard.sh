#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The teacher's viewer by keyboard alone, under Xvfb on a netbook's 1024x600
# screen: opens a class diary with Ctrl+O, filters by name, sorts by Балл
# through Вид -> Сортировать по, walks with Tab to the summary, chooses two
# pupils with the arrows, exports the CSV and saves the PDF with «report»
# typed in each dialog (report.csv and report.pdf come of it). Then the PDF
# saved to a full disk (a small tmpfs, as root): an error box, and the old
# report stays. Last, at QT_SCALE_FACTOR=2 on a 1280x1024 screen, the
# window opens inside the screen. Leaves screenshots in $MATNAT_VIEWER_SHOTS
# (a folder) if set.
# Usage: viewer_keyboard.sh PATH_TO_MATNAT_DIARY
set -uo pipefail
source "$(dirname "$0")/harness.sh"
e2e_start viewer_keyboard program -- "$@"

diary="$work/class.txt"
python3 "$here/../viewer/make_diary.py" "$diary" 240 24
mkdir -p "$work/out"

shot() {  # shot NAME: the whole screen as NAME.png in $MATNAT_VIEWER_SHOTS
  [ -n "${MATNAT_VIEWER_SHOTS:-}" ] && mkdir -p "$MATNAT_VIEWER_SHOTS" &&
    python3 "$here/screen.py" png "$MATNAT_VIEWER_SHOTS/$1.png"
}

keys() { xdotool key --delay 60 "$@"; sleep 0.4; }

# The program's windows shown, its menus' popups among them.
shown() { xdotool search --maxdepth 1 --onlyvisible --class . 2>/dev/null | wc -l; }

wait_shown() {  # wait_shown COUNT: until COUNT of the program's windows are shown
  for _ in $(seq 200); do [ "$(shown)" -eq "$1" ] && return 0; sleep 0.05; done
  return 1
}

wait_focus() {  # wait_focus WINDOW_ID: until the keyboard goes to that window
  for _ in $(seq 200); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0; sleep 0.05; done
  return 1
}

# Without a window manager the keyboard goes nowhere when a dialog closes:
# given back to the window as a window manager would, not by a click.
refocus() {
  xdotool windowfocus --sync "$id"
  wait_focus "$id" || { failures=$((failures + 1)); echo "$suite FAIL: the keyboard does not come back to the window"; }
}

# menu KEY COUNT: a menu's key, then COUNT windows shown (the window and the
# menus open), so that the next key goes to the menu it is meant for.
menu() {
  xdotool key "$1"
  wait_shown "$2" || { failures=$((failures + 1)); echo "$suite FAIL: after $1 not $2 windows shown but $(shown)"; }
}

# save_as KEYS DIALOG_TITLE NAME: the keys open a save dialog, NAME is typed.
save_as() {
  xdotool key "$1"
  if dialog=$(wait_window "^$2\$") && wait_focus "$dialog"; then
    xdotool key ctrl+a
    xdotool type --delay 40 "$3"
    xdotool key Return
    wait_gone "$dialog"
    refocus
  else
    failures=$((failures + 1))
    echo "$suite FAIL: no dialog «$2»"
    dialog=
  fi
}

csv_column() {  # csv_column FILE COLUMN -> the column's cells, space-separated
  python3 - "$1" "$2" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
col = rows[0].index(sys.argv[2])
print(" ".join(r[col] for r in rows[1:]))
PY
}

start_xvfb 1024x600
# A Russian keyboard, as the teacher's: the menus' Cyrillic mnemonics are
# keys of it (xdotool's letters from outside the layout come without Alt).
# The Latin letters of the shortcuts and paths are its second group, as on a
# teacher's ru,us keyboard: a letter outside every group would be typed by
# binding a spare key to it for a moment, and a program busy with the keys
# before reads that key with the binding of the letter after (/tmp came as
# /mmp: «Файл не найден», and every key after went to that box).
setxkbmap -layout ru,us
typed=/tmp/matnat-viewer-keyboard-$$
ln -s "$work" "$typed"
on_exit 'rm -f "$typed"'
if ! start_window app_pid id '^Дневник результатов$' "$work/app.log" "$program"; then
  echo "$suite FAIL: no window"
  exit 1
fi
refocus

keys ctrl+o
if open=$(wait_window '^Открыть дневники$') && wait_focus "$open"; then
  xdotool type --delay 40 "$typed/class.txt"
  keys Return
  # A path that came wrong leaves the dialog open under «Файл не найден».
  wait_gone "$open" || { failures=$((failures + 1)); echo "$suite FAIL: the path typed in «Открыть дневники» is not taken"; }
  refocus
else
  failures=$((failures + 1))
  echo "$suite FAIL: no dialog «Открыть дневники»"
fi
sleep 0.5

# The name filter, with a pupil's name typed: Вера Сидорова only.
keys ctrl+f
xdotool type --delay 120 "вера"
sleep 0.8
# Вид -> Сортировать по -> Балл, by their mnemonics.
menu alt+Cyrillic_ve 2
menu Cyrillic_es 3
menu Cyrillic_be 1
shot viewer-1024x600-filtered
wait_focus "$id"

save_as ctrl+s 'Экспорт в CSV' "$typed/out/report"
# The dialog is gone before the file is written.
for _ in $(seq 100); do [ -s "$work/out/report.csv" ] && break; sleep 0.1; done
check "report typed in the CSV dialog gives report.csv" "$(ls "$work/out")" "report.csv"
scores=$(csv_column "$work/out/report.csv" Балл)
check "the CSV is sorted by Балл" "$(tr ' ' '\n' <<<"$scores" | sort -n | tr '\n' ' ' | sed 's/ $//')" "$scores"
check "the CSV holds the filtered pupil only" "$(csv_column "$work/out/report.csv" Имя | tr ' ' '\n' | sort -u | tr '\n' ' ')" \
  "Вера Сидорова "

# A name with a dot of its own gets the suffix all the same (the dialog
# takes «.Б» for one and adds none).
save_as ctrl+s 'Экспорт в CSV' "$typed/out/класс 5.Б"
for _ in $(seq 100); do [ -s "$work/out/класс 5.Б.csv" ] && break; sleep 0.1; done
check "«класс 5.Б» typed in the CSV dialog gives «класс 5.Б.csv»" "$(ls "$work/out" | tr '\n' ' ')" "report.csv класс 5.Б.csv "
rm -f "$work/out/класс 5.Б.csv" "$work/out/класс 5.Б"

# The filter cleared; Tab from the name filter to the summary: «с», «по»
# (their dates are off), the table, the summary. Down chooses the first
# pupil, Shift+Down the second with it.
keys ctrl+f
keys BackSpace
sleep 0.8
keys Tab Tab Tab Tab
keys Down shift+Down
sleep 0.5
shot viewer-1024x600-two-pupils

save_as ctrl+shift+p 'Сохранить отчёт в PDF' "$typed/out/report"
for _ in $(seq 100); do [ -s "$work/out/report.pdf" ] && break; sleep 0.1; done
cp "$work/out/report.pdf" /tmp/vui-report.pdf 2>/dev/null
check "report typed in the PDF dialog gives report.pdf" "$(ls "$work/out" | tr '\n' ' ')" "report.csv report.pdf "
# The chart's text beside the chart names the two pupils chosen: the
# summary's current row was its first (the pupil of the latest run was
# chosen at the start), so Down went to the second and Shift+Down took the
# third with it.
chart_text=$(pdftotext "$work/out/report.pdf" - 2>/dev/null | tr '\n' ' ' | sed -E 's/.*График баллов по датам\.//; s/Последние баллы класса.*//')
check "the report's chart has the two pupils chosen by keyboard" \
  "$(grep -oE '[^.,:]+: попыток' <<<"$chart_text" | sed 's/^ *//; s/: попыток//' | paste -sd+ | sed 's/+/ + /')" \
  "Аня Козлова + Боря Новиков"

# The «с» box ticked from the name filter, then its date box: Alt+Down and
# F4 open its calendar (one window more), Escape closes it; the box
# unticked again.
keys ctrl+f
keys Tab space Tab
before=$(shown)
for opener in alt+Down F4; do
  xdotool key "$opener"
  if wait_shown $((before + 1)); then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "$suite FAIL: $opener in the date box opens no calendar ($(shown) windows shown)"
  fi
  keys Escape
  wait_shown "$before" || { failures=$((failures + 1)); echo "$suite FAIL: Escape leaves the calendar open"; }
done
keys shift+Tab space
refocus

# A full disk: the report cannot be written whole, the old one stays.
if [ "$(id -u)" -eq 0 ] && mkdir -p "$work/full" && mount -t tmpfs -o size=96k tmpfs "$work/full"; then
  on_exit 'umount "$work/full" 2>/dev/null'
  printf 'the report of last week' >"$work/full/report.pdf"
  dd if=/dev/zero of="$work/full/filler" bs=4k 2>/dev/null
  keys ctrl+shift+p
  if dialog=$(wait_window '^Сохранить отчёт в PDF$') && wait_focus "$dialog"; then
    xdotool key ctrl+a
    xdotool type --delay 40 "$typed/full/report.pdf"
    keys Return
    # The dialog asks whether to replace the file: Да, once its box is shown
    # over the window and the dialog.
    wait_shown 3 || { failures=$((failures + 1)); echo "$suite FAIL: no box asks to replace report.pdf ($(shown) windows shown)"; }
    keys alt+Cyrillic_de
    wait_gone "$dialog"
  fi
  box=
  for _ in $(seq 100); do
    box=$(xdotool search --onlyvisible --name '^Дневник результатов$' 2>/dev/null | grep -v "^$id\$" | head -n 1)
    [ -n "$box" ] && break
    sleep 0.1
  done
  check "a full disk gives an error box" "$([ -n "$box" ] && echo shown || echo none)" shown
  shot viewer-1024x600-full-disk
  [ -n "$box" ] && { xdotool windowfocus --sync "$box"; keys Return; wait_gone "$box"; }
  check "the old report stays" "$(cat "$work/full/report.pdf")" "the report of last week"
  check "nothing is left beside it" "$(ls "$work/full" | tr '\n' ' ')" "filler report.pdf "
  umount "$work/full"
else
  echo "$suite: the full-disk case needs root to mount a tmpfs: skipped"
fi

python3 "$here/wm_close.py" "$id"
wait_exit "$app_pid"
check "ends with status 0" "$exit_status" 0
app_pid=
stop_xvfb

# At scale 2 the window opens inside the screen.
start_xvfb 1280x1024
if QT_SCALE_FACTOR=2 start_window app_pid id '^Дневник результатов$' "$work/app2.log" env QT_SCALE_FACTOR=2 "$program" "$diary"; then
  sleep 1.5
  read -r pos size < <(geometry "$id")
  IFS=, read -r wx wy <<<"$pos"
  IFS=x read -r ww wh <<<"$size"
  check "at scale 2 the window is inside the 1280x1024 screen" \
    "$([ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] && [ $((wx + ww)) -le 1280 ] && [ $((wy + wh)) -le 1024 ] && echo inside || echo "${ww}x${wh} at $wx,$wy")" inside
  shot viewer-scale2-1280x1024
  python3 "$here/wm_close.py" "$id"
  wait_exit "$app_pid"
  app_pid=
else
  failures=$((failures + 1))
  echo "$suite FAIL: no window at scale 2"
fi

echo "$suite: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
