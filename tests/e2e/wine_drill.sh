#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows drill as a school gets it, under Wine on Xvfb (the looks with
# no window manager, from «Дневник» on under openbox): the installer run silently in a fresh Wine prefix with Russian
# regional settings, its call of icacls (recorded by a stand-in: Wine's own
# does nothing) giving the Users group the right to change the diary; the
# installed matnat.exe started; the title window, the
# level choice, a whole run and the result window read off the screen (captions
# from the X windows that Wine names, pixels and the weight of the bold
# captions beside the Linux pictures in docs/); «Дневник» with a pasted name
# and Return; c:\matnat.txt read from drive_c byte for byte; a second Wine
# process holding the diary locked, which gives «I/O error 103.»; then the
# teacher's viewer started from its Start-menu entry's command line, with
# the run just written in its table (its CSV export read back), «Печать…»
# with no printer, and a class diary at a Cyrillic path: its summary (read
# from the PDF export) and CSV export as the Linux viewer gives them for the
# same files; then the silent uninstall, which removes the viewer too and
# leaves the diary as it was, and a second install (the viewer not asked
# for, so not installed) over an existing diary, which does not touch it
# and widens its rights again; and an install where icacls fails, which says
# so by its exit status.
# Usage: wine_drill.sh SETUP_EXE DEPLOY_DIR VIEWER_PROBE
# VIEWER_PROBE is the Linux build's matnat-viewer-probe.
# MATNAT_WINE_SHOTS=DIR also saves the three windows there as PNG.
set -uo pipefail
installer=$(readlink -f "$1")
deploy=$(readlink -f "$2")
probe=$(readlink -f "$3")
here=$(cd "$(dirname "$0")" && pwd)
docs=$here/../../docs
suite=wine
source "$here/harness.sh"
# Every Wine process of the prefix ends with the test.
on_exit '[ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null'

for tool in wine wineserver wineboot xclip x86_64-w64-mingw32-gcc-posix; do
  command -v "$tool" >/dev/null || { echo "wine: $tool is missing (scripts/setup.sh test installs it)"; exit 1; }
done
start_xvfb
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes the user's regional settings from the Unix locale.
unset LC_ALL
mkdir -p "$work/locale"
if localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8" 2>/dev/null; then
  export LOCPATH=$work/locale LANG=ru_RU.UTF-8
else
  echo "wine: no ru_RU locale could be made; Wine runs in its default locale"
fi
drive=$WINEPREFIX/drive_c
diary=$drive/matnat.txt
program_dir="$drive/Program Files/Matnat"
menu_dir="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Matnat"
uninstall_key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Matnat]'
pixels() { python3 "$here/screen.py" pixels "$@"; }
ink() { python3 "$here/wine_screen.py" ink "$@"; }
png_ink() { python3 "$here/wine_screen.py" png-ink "$@"; }
shot() {  # shot NAME X Y W H: the window as PNG, when asked for
  [ -n "${MATNAT_WINE_SHOTS:-}" ] || return 0
  mkdir -p "$MATNAT_WINE_SHOTS"
  python3 "$here/screen.py" png "$MATNAT_WINE_SHOTS/wine-$1.png" "$2" "$3" "$4" "$5"
}
# bold NAME WINE_X WINE_Y PICTURE PIC_X PIC_Y W H: a bold caption has at least
# nine tenths of the ink that the Linux picture shows for it (set regular
# under Windows' full hinting it has about four fifths).
bold() {
  local seen linux
  seen=$(ink "$2" "$3" "$7" "$8")
  linux=$(png_ink "$4" "$5" "$6" "$7" "$8")
  echo "wine: ink of $1: $seen under Wine, $linux in $(basename "$4")"
  if [ $((seen * 10)) -ge $((linux * 9)) ]; then passes=$((passes + 1)); else
    failures=$((failures + 1)); echo "wine FAIL $1 is not bold: ink $seen, the Linux picture's $linux"
  fi
}
wine_wait() { wineserver -w; }

wineboot --init >"$work/wineboot.log" 2>&1
wine_wait
# Wine's icacls.exe changes nothing and says nothing: in its place, where the
# 64-bit installer calls it ($SYSDIR), a stand-in records each call in
# C:\icacls.log (wine_icacls.c). For a program in system32 Wine runs its
# own build unless told to take the file there.
x86_64-w64-mingw32-gcc-posix -municode -O2 -Wall -Wextra -Werror -o "$drive/windows/system32/icacls.exe" \
  "$here/wine_icacls.c" || exit 1
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;icacls.exe=n"
export MATNAT_ICACLS_LOG='C:\icacls.log'
icacls_log=$drive/icacls.log
# icacls_calls: the calls recorded since the last look, one a line as
# "exit STATUS: COMMAND LINE", or "none"; the log is emptied.
icacls_calls() {
  if [ -s "$icacls_log" ]; then sed 's/^\([^\t]*\)\t/exit \1: /' "$icacls_log"; else echo none; fi
  rm -f "$icacls_log"
}
# The stand-in answers in place of Wine's own, so that no call recorded below
# means the installer made none.
wine 'C:\windows\system32\icacls.exe' probe >"$work/icacls-probe.log" 2>&1
check "the stand-in icacls records its call" "$(icacls_calls)" 'exit 0: "C:\windows\system32\icacls.exe" probe'
# The one grant: the Users group (by its SID) may change the diary.
grant='"C:\windows\system32\icacls.exe" "C:\matnat.txt" /grant *S-1-5-32-545:(M)'

# 1. The silent install with the viewer (/VIEWER): every file of the deploy
#    folder and the uninstaller in Program Files, the Start-menu entries,
#    the uninstall key, the diary created empty, and one call of icacls
#    that lets every user change it.
wine "$installer" /S /VIEWER >"$work/install.log" 2>&1
check "silent install exit status" "$?" 0
wine_wait
check "icacls calls of the install" "$(icacls_calls)" "exit 0: $grant"
check "installed files" "$(cd "$program_dir" 2>/dev/null && find . -type f | sort)" \
  "$( (cd "$deploy" && find . -type f; echo ./uninstall.exe) | sort)"
check "Start-menu entries" "$(cd "$menu_dir" 2>/dev/null && ls)" \
  "$(printf '%s\n' "Дневники учеников.lnk" "Тест по математике.lnk" "Удалить Matnat.lnk" | sort)"
check "uninstall key" "$(grep -cF "$uninstall_key" "$WINEPREFIX/system.reg")" 1
check "diary made by the installer" "$(stat -c %s "$diary" 2>/dev/null || echo missing)" 0

# 2. The installed program: the title window where it was designed, in its
#    caption, the title picture decoded as on Linux, the bold captions bold.
#    Wine places the client area below a caption bar that no window manager
#    draws, 23 pixels down.
start_window app_pid title_id '^Тест по математике' "$work/app.log" wine 'C:\Program Files\Matnat\matnat.exe' || exit 1
sleep 1
check "title caption" "$(xdotool getwindowname "$title_id")" "Тест по математике$(printf '%48s' '')"
check "title geometry" "$(geometry "$title_id")" "254,169 536x341"
tx=254 ty=169
check "title picture" "$(pixels $((tx + 60)),$((ty + 70)) $((tx + 100)),$((ty + 150)) $((tx + 136)),$((ty + 144)) $((tx + 200)),$((ty + 200)))" \
  "$(python3 "$here/wine_screen.py" png-pixels "$docs/title.png" 60,70 100,150 136,144 200,200)"
bold "«Начать»" $((tx + 325)) $((ty + 299)) "$docs/title.png" 325 299 143 19
bold "«Решение уравнений»" $((tx + 243)) $((ty + 171)) "$docs/title.png" 243 171 267 27
shot title "$tx" "$ty" 536 341

# 3. The level choice: the round buttons A and B in their normal looks (the
#    rim at the bottom black outside, inside the system's button shadow,
#    which Wine sets a little lighter than Linux's Qt palette).
click $((tx + 320 + 76)) $((ty + 296 + 12))    # «Начать»
quiz_id=$(wait_window 'Кальмирская') || { echo "wine: no quiz window"; cat "$work/app.log"; exit 1; }
sleep 0.5
check "quiz caption" "$(xdotool getwindowname "$quiz_id")" "                  Кальмирская ср. школа  Ортанский улус"
check "quiz geometry" "$(geometry "$quiz_id")" "255,169 537x341"
qx=255 qy=169
shadow=$(sed -n '/^\[Control Panel\\\\Colors\]/,/^\[/p' "$WINEPREFIX/user.reg" |
  sed -n 's/^"ButtonShadow"="\([0-9]*\) \([0-9]*\) \([0-9]*\)"$/\1 \2 \3/p' | head -n 1 | xargs printf '%02x%02x%02x')
a_x=$((qx + 296 + 24)) b_x=$((qx + 400 + 24)) ab_y=$((qy + 168 + 24))
check "A and B before the choice" "$(pixels $a_x,$((qy + 168 + 47)) $a_x,$((qy + 168 + 46)) $b_x,$((qy + 168 + 47)) $b_x,$((qy + 168 + 46)))" \
  "000000 $shadow 000000 $shadow"
shot quiz "$qx" "$qy" 537 341

# 4. A whole run of level A, every answer wrong (the answers of level A are
#    below a hundred), so that the score is known: 0. Two clicks within the
#    double-click time would be one press: click() keeps them apart.
click "$a_x" "$ab_y"    # «A»
click "$a_x" "$ab_y"    # the first «ok»: example 1
for _ in $(seq "$examples_per_run"); do
  xdotool type --delay 20 999
  click "$a_x" "$ab_y"
done
check "no result before the closing press" "$(xdotool search --onlyvisible --name '^Результат$' | wc -l)" 0
click "$a_x" "$ab_y"    # the closing press
result_id=$(wait_window '^Результат$') || { echo "wine: no result window"; cat "$work/app.log"; exit 1; }
sleep 0.5
check "result geometry" "$(geometry "$result_id")" "184,192 544x142"
rx=184 ry=192
# The score and the grade in navy.
check "result labels in navy" "$(python3 "$here/screen.py" count $((rx + 16)) $((ry + 20)) 400 50 000080 | awk '{print ($1 > 100) ? "navy" : $1}')" navy
shot result "$rx" "$ry" 544 142

# From here on a window manager, as on a school's desktop: without one,
# Wine waits two seconds on the X socket after the name prompt closes. It
# frames the windows, so their places are read again.
start_openbox || exit 1
sleep 1
IFS=, read -r rx ry < <(geometry "$result_id" | cut -d' ' -f1)
IFS=, read -r tx ty < <(geometry "$title_id" | cut -d' ' -f1)
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

# 5. «Дневник»: the name pasted into the prompt (xdotool cannot type
#    Cyrillic into a fresh Xvfb), Return accepts it; the line in drive_c
#    byte for byte, in Windows-1251 with CR LF, with the date and time in
#    the prefix's own regional formats.
name="Иванов"
printf '%s' "$name" | xclip -selection clipboard -i
# reg_value NAME: a value of the user's regional settings in the prefix.
reg_value() {
  sed -n '/^\[Control Panel\\\\International\]/,/^\[/p' "$WINEPREFIX/user.reg" |
    sed -n "s/^\"$1\"=\"\(.*\)\"\$/\1/p"
}
# to_date_format PICTURE: a Windows date or time picture (dd MM yyyy d M HH H
# mm ss and separators) as date(1) writes it.
to_date_format() {
  python3 -c 'import re, sys
codes = {"yyyy": "%Y", "dd": "%d", "d": "%-d", "MM": "%m", "M": "%-m", "HH": "%H", "H": "%-H", "mm": "%M", "ss": "%S"}
print(re.sub("yyyy|dd|d|MM|M|HH|H|mm|ss", lambda m: codes[m.group(0)], sys.argv[1]))' "$1"
}
press_diary() {  # press_diary: «Дневник», the name pasted, Return; the prompt's id in prompt_id
  click $((rx + 56 + 72)) $((ry + 96 + 12))
  prompt_id=$(wait_window 'matnat\.txt') || { check "name prompt shown" none "a window titled c:\\matnat.txt"; return 1; }
  check "prompt title" "$(xdotool getwindowname "$prompt_id")" 'c:\matnat.txt'
  sleep 0.3
  xdotool key ctrl+v
  sleep 0.3
  xdotool key Return
  pressed_at=$(date +%s%N)
}
before=$(date +%s)
if press_diary; then
  for _ in $(seq 500); do [ -s "$diary" ] && break; sleep 0.01; done
  took=$(ms_since "$pressed_at")
  echo "wine: the line written $took ms after Return"
  check "line written within 0.5 s" "$([ "$took" -le 500 ] && echo yes || echo "no ($took ms)")" yes
  wait_gone "$prompt_id" || check "Return accepts the name" "prompt still open" "prompt closed"
fi
after=$(date +%s)
date_format=$(to_date_format "$(reg_value sShortDate)")
time_format=$(to_date_format "$(reg_value sTimeFormat)")
echo "wine: the prefix's formats: date $(reg_value sShortDate), time $(reg_value sTimeFormat)"
matched=
for t in $(seq $((before - 1)) $((after + 1))); do
  printf '%s; %s; %s, Ваш балл 0. Правильно решенных примеров мало...\r\n' \
    "$(date -d "@$t" +"$date_format")" "$(date -d "@$t" +"$time_format")" "$name" |
    iconv -f UTF-8 -t CP1251 >"$work/expected.txt"
  if cmp -s "$diary" "$work/expected.txt"; then matched=$t; break; fi
done
if [ -n "$matched" ]; then
  passes=$((passes + 1))
  echo "wine: c:\\matnat.txt holds, byte for byte: $(iconv -f CP1251 -t UTF-8 "$diary" | tr -d '\r') (CR LF)"
else
  failures=$((failures + 1))
  echo "wine FAIL c:\\matnat.txt is not the expected line (cp1251, CR LF, the prefix's date and time):"
  od -c "$diary" | head -n 8
fi
cp "$diary" "$work/diary-before-lock"

# 6. A second Wine process holds the diary locked: the press ends in the
#    error box «I/O error 103.» (its text copied with Ctrl+C, as Windows'
#    message boxes allow) and the diary keeps its bytes.
x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$work/wine_lock.exe" "$here/wine_lock.c" || exit 1
wine "$work/wine_lock.exe" 'C:\matnat.txt' 'C:\lock-ready' 'C:\lock-release' >"$work/lock.log" 2>&1 &
lock_pid=$!
for _ in $(seq 200); do [ -e "$drive/lock-ready" ] && break; sleep 0.05; done
check "the second process holds the lock" "$([ -e "$drive/lock-ready" ] && echo yes || cat "$work/lock.log")" yes
if press_diary && error_id=$(wait_window '^Matnat$'); then
  took=$(ms_since "$pressed_at")
  echo "wine: the error box $took ms after Return"
  check "error box after 2.0-2.5 s" "$([ "$took" -ge 2000 ] && [ "$took" -le 2500 ] && echo yes || echo "no ($took ms)")" yes
  sleep 0.5
  xdotool key ctrl+c
  sleep 0.5
  message=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r')
  check "error box text" "$(grep -c '^I/O error 103\.$' <<<"$message")" 1
  [ "$failures" -eq 0 ] || echo "wine: the clipboard held: $message"
  xdotool key Return
  wait_gone "$error_id"
else
  check "error box while the diary is locked" none "a window named Matnat"
fi
touch "$drive/lock-release"
wait "$lock_pid"
check "diary after the locked press" "$(cmp "$work/diary-before-lock" "$diary" && echo unchanged)" unchanged

# 7. Out: «Закрыть», «Выход», the program ends.
click $((rx + 288 + 68)) $((ry + 96 + 12))     # «Закрыть»
wait_gone "$result_id"
wait_gone "$quiz_id"
click $((tx + 64 + 68)) $((ty + 296 + 12))     # «Выход»
wait_exit "$app_pid"
check "program exit status" "$exit_status" 0
app_pid=
wine_wait

# 8. The teacher's viewer from its Start-menu entry: the shortcut's target
#    and arguments, then that command line run.
read_lnk() { python3 "$here/wine_lnk.py" "$1"; }
{ read -r viewer_exe; read -r viewer_args; } < <(read_lnk "$menu_dir/Дневники учеников.lnk" 2>&1)
check "viewer entry's target" "${viewer_exe:-}" 'C:\Program Files\Matnat\matnat-diary.exe'
check "viewer entry's arguments" "${viewer_args:-}" '"C:\matnat.txt"'
mkdir -p "$drive/Отчёты"
viewer_wait_focus() {  # viewer_wait_focus WINDOW_ID
  for _ in $(seq 100); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0; sleep 0.05; done
  return 1
}
# viewer_focus: a click on the status bar gives the window the keyboard.
viewer_focus() { click $((vx + 40)) $((vy + vh - 8)); viewer_wait_focus "$viewer_id"; sleep 0.2; }
# viewer_save KEYS DIALOG_TITLE WINDOWS_PATH UNIX_PATH: the keys open the
# viewer's save dialog, the path is pasted into it, Return saves.
viewer_save() {
  rm -f "$4"
  xdotool key "$1"
  local dialog
  if dialog=$(wait_window "^$2\$"); then
    sleep 0.5
    printf '%s' "$3" | xclip -selection clipboard -i
    xdotool key ctrl+a
    xdotool key ctrl+v
    sleep 0.3
    xdotool key Return
    for _ in $(seq 200); do [ -s "$4" ] && break; sleep 0.05; done
    check "$2 into $3" "$([ -s "$4" ] && echo written || echo missing)" written
    wait_gone "$dialog"
    viewer_focus
  else
    check "dialog «$2»" none shown
  fi
}
# csv_rows FILE: the rows after the header, the file column by its file
# name, sorted; and whether the file is UTF-8 with its mark and CR LF.
csv_rows() {
  python3 - "$1" <<'PY'
import csv, sys
raw = open(sys.argv[1], "rb").read()
print("bom" if raw.startswith(b"\xef\xbb\xbf") else "no-bom",
      "crlf" if raw.count(b"\r\n") == raw.count(b"\n") > 0 else "not-crlf")
rows = list(csv.reader(raw[3:].decode("utf-8").splitlines()))
print("|".join(rows[0]))
for r in sorted(r[:5] + [r[5].replace("\\", "/").rsplit("/", 1)[-1].lower()] + r[6:] for r in rows[1:]):
    print("|".join(r))
PY
}
# The run just written is in the table: its row of the CSV export.
vx= vy= vw= vh=
if start_window viewer_pid viewer_id '^Дневник результатов$' "$work/viewer.log" wine "$viewer_exe" "${viewer_args//\"/}"; then
  sleep 1
  read -r pos size < <(geometry "$viewer_id")
  IFS=, read -r vx vy <<<"$pos"
  IFS=x read -r vw vh <<<"$size"
  viewer_focus || check "viewer takes the keyboard" no yes
  viewer_save ctrl+s 'Экспорт в CSV' 'C:\Отчёты\свой дневник.csv' "$drive/Отчёты/свой дневник.csv"
  # The date and time as the diary's line has them, the name, score, grade,
  # file and line.
  run_row=$(iconv -f CP1251 -t UTF-8 "$diary" | tr -d '\r' | sed 's/^\([^;]*\); \([^;]*\); \(.*\), Ваш балл \([0-9]*\)\. \(.*\)$/\1|\2|\3|\4|\5|matnat.txt|1/')
  check "the run in the viewer's table" "$(csv_rows "$drive/Отчёты/свой дневник.csv" 2>&1 | sed 2d)" \
    "$(printf '%s\n' "bom crlf" "$run_row")"
  check "the run's name, score and grade" "$(cut -d'|' -f3-5 <<<"$run_row")" "$name|0|Правильно решенных примеров мало..."
  # «Печать…» with no printer: the message box, its text copied with Ctrl+C.
  xdotool key ctrl+p
  if print_id=$(wait_window '^Печать отчёта$'); then
    sleep 0.5
    xdotool key ctrl+c
    sleep 0.5
    check "no-printer message" "$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r' | grep -c '^Принтер не найден')" 1
    xdotool key Return
    wait_gone "$print_id"
  else
    check "no-printer message" none "a box «Печать отчёта»"
  fi
  viewer_focus
  xdotool key ctrl+q
  wait_exit "$viewer_pid"
  check "viewer exit status" "$exit_status" 0
  viewer_pid=
else
  check "viewer window from its entry" none shown
fi
wine_wait

# 9. A class diary of 30 pupils at a Cyrillic path, on the command line: the
#    summary in the PDF report and the CSV export, both written into a
#    Cyrillic folder, as the Linux viewer gives them for the same files.
mkdir -p "$drive/Учитель"
class_diary="$drive/Учитель/5А класс.txt"
python3 "$here/../viewer/make_diary.py" "$class_diary" 300 30
"$probe" "$work/linux.csv" "$diary" "$class_diary" >"$work/linux-summary.txt"
if start_window viewer_pid viewer_id '^Дневник результатов$' "$work/viewer.log" wine "$viewer_exe" 'C:\Учитель\5А класс.txt'; then
  sleep 1
  read -r pos size < <(geometry "$viewer_id")
  IFS=, read -r vx vy <<<"$pos"
  IFS=x read -r vw vh <<<"$size"
  viewer_focus || check "viewer takes the keyboard" no yes
  shot viewer "$vx" "$vy" "$vw" "$vh"
  viewer_save ctrl+s 'Экспорт в CSV' 'C:\Отчёты\5А класс.csv' "$drive/Отчёты/5А класс.csv"
  check "class CSV as the Linux viewer's" "$(csv_rows "$drive/Отчёты/5А класс.csv" 2>&1 | md5sum)" "$(csv_rows "$work/linux.csv" | md5sum)"
  viewer_save ctrl+shift+p 'Сохранить отчёт в PDF' 'C:\Отчёты\отчёт 5А.pdf' "$drive/Отчёты/отчёт 5А.pdf"
  pdftotext -layout "$drive/Отчёты/отчёт 5А.pdf" "$work/report.txt" 2>&1
  # Each pupil's row of the Linux summary, its cells apart by spaces only.
  found=0
  while IFS= read -r row; do
    pattern=$(printf '%s' "$row" | sed 's/[][\.*^$+?(){}|]/\\&/g; s/\t/ +/g')
    grep -qE "(^| )$pattern( |\$)" "$work/report.txt" && found=$((found + 1))
  done <"$work/linux-summary.txt"
  check "pupils of the summary in the PDF" "$found" "$(wc -l <"$work/linux-summary.txt")"
  check "pupils of the Linux summary" "$(wc -l <"$work/linux-summary.txt")" 31
  first=$(head -n 1 "$work/linux-summary.txt" | tr '\t' ' ')
  check "the first pupil's figures in the PDF" "$(grep -oE "$(head -n 1 "$work/linux-summary.txt" | cut -f1) +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+,[0-9] +[−+]?[0-9]+,[0-9]" "$work/report.txt" | head -n 1 | tr -s ' ')" "$first"
  viewer_focus
  xdotool key ctrl+q
  wait_exit "$viewer_pid"
  check "viewer exit status" "$exit_status" 0
  viewer_pid=
else
  check "viewer window with the class diary" none shown
fi
wine_wait

# 10. The silent uninstall removes every file, entry and key it installed
#     (the viewer's too) and leaves the diary; a second install, without
#     /VIEWER, puts the drill alone over that diary and leaves it as it is.
wine "$program_dir/uninstall.exe" /S >"$work/uninstall.log" 2>&1
wine_wait
check "program folder after uninstall" "$([ -e "$program_dir" ] && find "$program_dir" | head -n 5 || echo gone)" gone
check "Start-menu folder after uninstall" "$([ -e "$menu_dir" ] && ls "$menu_dir" || echo gone)" gone
check "uninstall key after uninstall" "$(grep -cF "$uninstall_key" "$WINEPREFIX/system.reg")" 0
check "diary after uninstall" "$(cmp "$work/diary-before-lock" "$diary" && echo unchanged)" unchanged
check "icacls calls of the uninstall" "$(icacls_calls)" none
wine "$installer" /S >>"$work/install.log" 2>&1
check "second install's exit status" "$?" 0
wine_wait
check "diary after installing over it" "$(cmp "$work/diary-before-lock" "$diary" && echo unchanged)" unchanged
check "icacls calls of the install over the diary" "$(icacls_calls)" "exit 0: $grant"
viewer_only=$(cd "$deploy" && sed -n 's/^/.\//p' ../viewer-files.txt)
check "installed files without /VIEWER" "$(cd "$program_dir" 2>/dev/null && find . -type f | sort)" \
  "$( (cd "$deploy" && find . -type f; echo ./uninstall.exe) | grep -vxF "$viewer_only" | sort)"
check "Start-menu entries without /VIEWER" "$(cd "$menu_dir" 2>/dev/null && ls)" \
  "$(printf '%s\n' "Тест по математике.lnk" "Удалить Matnat.lnk" | sort)"
wine "$program_dir/uninstall.exe" /S >>"$work/uninstall.log" 2>&1
wine_wait
check "program folder after the second uninstall" "$([ -e "$program_dir" ] && echo left || echo gone)" gone
check "icacls calls of the second uninstall" "$(icacls_calls)" none

# 11. Where icacls fails, pupils could not write the diary: the programs are
#     installed all the same, and the silent install ends with status 3.
MATNAT_ICACLS_STATUS=5 wine "$installer" /S >>"$work/install.log" 2>&1
check "install's exit status when icacls fails" "$?" 3
wine_wait
check "icacls call that fails" "$(icacls_calls)" "exit 5: $grant"
check "drill installed when icacls fails" "$([ -f "$program_dir/matnat.exe" ] && echo installed || echo missing)" installed
check "diary when icacls fails" "$(cmp "$work/diary-before-lock" "$diary" && echo unchanged)" unchanged
wine "$program_dir/uninstall.exe" /S >>"$work/uninstall.log" 2>&1
wine_wait
check "program folder after the third uninstall" "$([ -e "$program_dir" ] && echo left || echo gone)" gone

[ "$failures" -eq 0 ] || { echo "--- program output"; cat "$work/app.log"; }
echo "wine: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
