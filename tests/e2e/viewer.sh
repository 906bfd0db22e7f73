#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The teacher's viewer as a teacher uses it, under Xvfb: it starts with its
# own diary and a class diary named on the command line, shows the table,
# the summary and the chart on the screen, exports what the filter shows
# through its own file dialog (the CSV read back with Python's csv module),
# takes diaries dropped on it over XDND (from a drag like a file manager's),
# picks up a line the drill appends, saves the report as PDF (read back with
# pdftotext) and ends by its close button. Leaves its screenshot in
# $MATNAT_VIEWER_SHOT if set.
# Usage: viewer.sh PATH_TO_MATNAT_DIARY PATH_TO_DRAG_PROBE
set -uo pipefail
source "$(dirname "$0")/harness.sh"
e2e_start viewer program drag_probe -- "$@"

home="$work/home"
mkdir -p "$home"
diary="$work/class.txt"
python3 "$here/../viewer/make_diary.py" "$diary" 120 8
# Pupils whose names a spreadsheet would take for a formula or split apart.
python3 - "$diary" <<'PY'
import sys
lines = [
    "15.12.2026; 10:00:00; Ann Smith, Ваш балл 31. Хорошо",
    "16.12.2026; 10:05:00; =1+2, Ваш балл 12. Правильно решенных примеров мало...",
    "17.12.2026; 10:10:00; Иванов, Петя, Ваш балл 36. Молодец, так держать!",
    "18.12.2026; 10:15:00; Ann Smith, Ваш балл 35. Хорошо",
]
with open(sys.argv[1], "ab") as f:
    f.write("".join(l + "\r\n" for l in lines).encode("cp1251"))
PY
# The teacher's own diary, which the viewer opens by itself, beside the
# class's named on the command line.
printf '%s\r\n' "20.12.2026; 12:00:00; Лёва Козлов, Ваш балл 27. Удовлетворительно" \
  "21.12.2026; 12:30:00; Лёва Козлов, Ваш балл 33. Хорошо" | iconv -f utf-8 -t cp1251 >"$home/matnat.txt"
total=$(( $(wc -l <"$diary") + 2 ))

start_xvfb 1280x1024
if ! start_window app_pid id '^Дневник результатов$' "$work/app.log" "$program" "$diary"; then
  echo "viewer FAIL: no window"
  exit 1
fi
passes=$((passes + 1))
check "window title" "$(xdotool getwindowname "$id")" "Дневник результатов"
sleep 1
read -r pos size < <(geometry "$id")
IFS=, read -r wx wy <<<"$pos"
IFS=x read -r ww wh <<<"$size"

# Two pupils chosen in the summary with the mouse, the second with Ctrl, as
# a teacher compares them: the chart draws both, in the first two of the
# chart's line colours.
click $((wx + 760)) $((wy + 154))
xdotool keydown ctrl
click $((wx + 760)) $((wy + 184))
xdotool keyup ctrl
sleep 0.5
read -r first second < <(python3 "$here/screen.py" count $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh" 1f4eb4 d62728)
check "first chosen pupil drawn" "$([ "$first" -gt 100 ] && echo yes || echo "no ($first pixels)")" yes
check "second chosen pupil drawn" "$([ "$second" -gt 100 ] && echo yes || echo "no ($second pixels)")" yes
[ -n "${MATNAT_VIEWER_SHOT:-}" ] && python3 "$here/screen.py" png "$MATNAT_VIEWER_SHOT" "$wx" "$wy" "$ww" "$wh"

# The chart on the screen: its four grade bands in the right half of the
# window, each a good number of pixels.
read -r top good fair low < <(python3 "$here/screen.py" count $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh" \
  cfe8cf e4eef9 fbf0cf f6d6d2)
for band in top good fair low; do
  check "grade band $band drawn" "$([ "${!band}" -gt 2000 ] && echo yes || echo "no (${!band} pixels)")" yes
done

wait_focus() {  # wait_focus WINDOW_ID: until the keyboard goes to that window
  for _ in $(seq 200); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0; sleep 0.05; done
  return 1
}

# The status bar is a place where a click changes nothing else but gives
# the window the keyboard (there is no window manager). A slow program (the
# sanitizers' build) may take the click late: the keys wait for the focus,
# and where the click was lost it is given as a window manager would.
give_keyboard() {
  click $((wx + 40)) $((wy + wh - 8))
  wait_focus "$id" && return 0
  xdotool windowfocus --sync "$id"
  wait_focus "$id" || { failures=$((failures + 1)); echo "viewer FAIL: the keyboard does not come back to the window"; }
}
give_keyboard

save_as() {  # save_as KEYS DIALOG_TITLE FILE: the keys open a save dialog, FILE is typed into it
  xdotool key "$1"
  if dialog=$(wait_window "^$2\$") && wait_focus "$dialog"; then
    xdotool key ctrl+a
    xdotool type --delay 5 "$3"
    xdotool key Return
    for _ in $(seq 200); do [ -s "$3" ] && break; sleep 0.05; done
    wait_gone "$dialog"
    # The keyboard went with the closed dialog: give it back to the window.
    give_keyboard
  else
    failures=$((failures + 1))
    echo "viewer FAIL: no dialog «$2»"
  fi
}

export_csv() { save_as ctrl+s 'Экспорт в CSV' "$1"; }

read_csv() {  # read_csv FILE -> "rows header-ok first-name-cells..."
  python3 - "$1" <<'PY'
import csv, sys
raw = open(sys.argv[1], "rb").read()
assert raw.startswith(b"\xef\xbb\xbf"), "no byte-order mark"
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
header = rows[0] == ["Дата", "Время", "Имя", "Балл", "Оценка", "Файл", "Строка"]
widths = all(len(r) == 7 for r in rows)
names = {r[2] for r in rows[1:]}
files = {r[5].rsplit("/", 1)[-1] for r in rows[1:]}
print(len(rows) - 1, "header" if header else "bad-header", "widths" if widths else "bad-widths",
      "formula-guarded" if "'=1+2" in names and "=1+2" not in names else "formula-open",
      "comma-kept" if "Иванов, Петя" in names else "comma-split",
      "both-files" if files == {"class.txt", "matnat.txt"} else "files:" + ",".join(sorted(files)))
PY
}

export_csv "$work/all.csv"
check "whole table as CSV" "$(read_csv "$work/all.csv")" "$total header widths formula-guarded comma-kept both-files"

# Two diaries dragged from another program and dropped on the table: a new
# one, and the class diary again, which is not read twice.
printf '%s\r\n' "19.12.2026; 11:00:00; Зоя Новикова, Ваш балл 38. Молодец, так держать!" \
  "20.12.2026; 11:30:00; Зоя Новикова, Ваш балл 39. Молодец, так держать!" | iconv -f utf-8 -t cp1251 >"$work/dropped.txt"
drag_pid=
if start_window drag_pid drag_id '^drag$' "$work/drag.log" "$drag_probe" "$work/dropped.txt" "$diary"; then
  IFS=', x' read -r dx dy dw dh < <(geometry "$drag_id")
  xdotool mousemove $((dx + dw / 2)) $((dy + dh / 2))
  sleep 0.2
  xdotool mousedown 1
  # The drag starts once the pointer has moved far enough; then it goes
  # over to the table in steps, as a hand moves it.
  for step in $(seq 1 10); do
    xdotool mousemove $((dx + dw / 2 + (wx + 300 - dx - dw / 2) * step / 10)) \
      $((dy + dh / 2 + (wy + 300 - dy - dh / 2) * step / 10))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
  for _ in $(seq 40); do grep -q '^dropped:' "$work/drag.log" && break; sleep 0.05; done
  check "drop taken as a copy" "$(grep '^dropped:' "$work/drag.log")" "dropped: 1"
  kill "$drag_pid" 2>/dev/null
  wait "$drag_pid" 2>/dev/null
  give_keyboard
  export_csv "$work/dropped.csv"
  check "dropped diary read, the class diary once" "$(python3 - "$work/dropped.csv" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))[1:]
print(len(rows), ",".join(sorted({r[5].rsplit("/", 1)[-1] for r in rows})))
PY
)" "$((total + 2)) class.txt,dropped.txt,matnat.txt"
else
  failures=$((failures + 1))
  echo "viewer FAIL: no drag window"
fi

# The filter, typed into its field; a line the drill appends meanwhile.
xdotool key ctrl+f
sleep 0.2
xdotool type --delay 20 "  ANN "
printf '19.12.2026; 10:20:00; ann smith, Ваш балл 40. Молодец, так держать!\r\n' | iconv -f utf-8 -t cp1251 >>"$diary"
sleep 1.5
export_csv "$work/ann.csv"
check "filtered table with the appended line" "$(python3 - "$work/ann.csv" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))[1:]
print(" ".join(r[2] + ":" + r[3] for r in rows))
PY
)" "Ann Smith:31 Ann Smith:35 ann smith:40"

save_as ctrl+shift+p 'Сохранить отчёт в PDF' "$work/report.pdf"
check "report names the filtered pupil with runs, last, best" \
  "$(pdftotext -layout "$work/report.pdf" - 2>&1 | grep -oE 'ann smith +3 +40 +40' | head -n 1 | tr -s ' ')" "ann smith 3 40 40"

python3 "$here/wm_close.py" "$id"
wait_exit "$app_pid"
check "ends with status 0 by its close button" "$exit_status" 0
app_pid=

echo "viewer: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
