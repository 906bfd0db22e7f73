# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end, packaging and benchmark scripts. What it gives:
#
#   $work                     a scratch folder, removed at exit
#   check NAME ACTUAL EXPECTED
#                             counts a pass in $passes, or a failure in
#                             $failures and prints it under $suite
#   on_exit COMMAND           adds a shell command (one string, run by eval)
#                             to the clean-up hooks. At exit the hooks run
#                             last added first, then every process started
#                             through start_window or start_process (and
#                             $app_pid) is ended, then Xvfb, then $work goes.
#                             Scripts never set an EXIT trap of their own.
#                             Last, any process the script started that is
#                             still there (also one it started by other
#                             means, or one those started) is named, killed,
#                             and the script fails: every script ends what it
#                             starts.
#   $examples_per_run         the run's length, read from src/quiz (to
#                             drive a run; what a run ends with, the tests
#                             check against numbers of their own); also in
#                             the environment as MATNAT_EXAMPLES_PER_RUN
#   e2e_start SUITE VAR... -- "$@"
#                             an end-to-end script's start, after it sources
#                             this file: $suite for the messages, $here the
#                             scripts' folder, and each VAR the full path of
#                             the script's argument in its place (one
#                             missing: its usage, and exit status 2)
#   start_xvfb [WxH]          Xvfb (no window manager) on a free display;
#                             sets DISPLAY, a fresh HOME and XDG_RUNTIME_DIR
#                             under $work. stop_xvfb ends it.
#   start_window PID_VAR ID_VAR TITLE_REGEX LOG COMMAND [ARG...]
#                             the one way to start a program that shows a
#                             window: in the background, its output added to
#                             LOG, its pid in PID_VAR and its window's id in
#                             ID_VAR; started once more if the first start
#                             showed no window. Prefix environment settings
#                             with env: start_window ... env A=1 "$program".
#   start_process PID_VAR LOG COMMAND [ARG...]
#                             a helper without a window of its own (a window
#                             manager, a bus launcher), ended at exit
#   start_openbox             openbox on the display, once it manages windows
#                             (its pid in wm_pid, its log $work/openbox.log)
#   start_atspi_bus           a session bus of its own (DBUS_SESSION_BUS_ADDRESS)
#                             and the AT-SPI bus launcher on it, once the
#                             accessibility bus answers; both ended at exit
#                             (the launcher's log $work/launcher.log)
#   end_process PID           ends it now and waits for it
#   wait_window TITLE_REGEX -> id, wait_gone ID, geometry ID -> "x,y wxh",
#   wait_exit PID (sets exit_status), click X Y (no double-click)
#
# The program's designed places, in one table (the windows' layouts):
#   designed_geometry WINDOW  -> "x,y wxh" of title, quiz or result
#   title_regex WINDOW        -> the pattern that finds it (also: error)
#   box CONTROL [WINDOW_ID]   -> "left top width height" on the screen, its
#                                window at its designed place or where the
#                                window WINDOW_ID stands now
#   point CONTROL [WINDOW_ID [SCALE]]
#                             -> "x y", the control's centre on the screen:
#                                its window at the designed place, or where
#                                the window WINDOW_ID stands now (a window
#                                manager, a small screen); SCALE for a
#                                QT_SCALE_FACTOR, as a fraction: 3/2
#   click_on CONTROL [WINDOW_ID [SCALE]]
#                             clicks there
# Controls are named WINDOW.NAME: title.exit, title.start, quiz.ok_a (also
# where «A» stands), quiz.ok_b (and «B»), quiz.answer, quiz.exit,
# result.diary, result.close.

work=$(mktemp -d)
harness_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
examples_per_run=$(sed -n 's/^constexpr int ExamplesPerRun = \([0-9][0-9]*\);.*/\1/p' "$harness_dir/../../src/quiz/generator.h")
[ -n "$examples_per_run" ] || { echo "harness: no ExamplesPerRun = N; in src/quiz/generator.h"; exit 1; }
export MATNAT_EXAMPLES_PER_RUN=$examples_per_run  # for the scripts' Python parts
passes=0
failures=0
app_pid=
xvfb_pid=
exit_hooks=()
started_pids=()
harness_shell=$BASHPID
# Every process this script starts inherits the mark, so that what is left
# at exit can be found (left_behind).
export MATNAT_E2E_RUN=$work

on_exit() { exit_hooks+=("$1"); }

end_process() {  # end_process PID: ended and waited for; nothing when it is gone already
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

cleanup() {
  local i
  # A child of this shell killed before it ran its program would run the
  # trap too.
  [ "$BASHPID" = "$harness_shell" ] || return 0
  for ((i = ${#exit_hooks[@]} - 1; i >= 0; i--)); do eval "${exit_hooks[i]}"; done
  exit_hooks=()
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  for i in "${started_pids[@]}"; do kill "$i" 2>/dev/null; done
  started_pids=()
  # The server is waited for: one still going down when the next test starts
  # its own on the same display number could take that one's socket with it.
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
  end_left_behind
}
trap cleanup EXIT

# left_behind -> the pids of the processes that carry this script's mark,
# but for this shell.
left_behind() {
  local f pid
  for f in $(grep -lsxzF "MATNAT_E2E_RUN=$MATNAT_E2E_RUN" /proc/[0-9]*/environ); do
    pid=${f#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$harness_shell" ] && continue
    # Gone since, or gone but for its parent's wait.
    [[ "$(cat "/proc/$pid/stat" 2>/dev/null)" =~ ^[0-9]+\ \(.*\)\ [^Z] ]] && echo "$pid"
  done
}

# At exit, after the clean-up: what is still there a second later was started
# by the script and never ended. It is named and killed, and the script
# fails.
end_left_behind() {
  local pids pid
  for _ in $(seq 20); do
    pids=$(left_behind)
    [ -z "$pids" ] && return 0
    sleep 0.05
  done
  for pid in $pids; do
    echo "${suite:-test} FAIL left behind at exit: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    kill -9 "$pid" 2>/dev/null
  done
  exit 1
}

# check NAME ACTUAL EXPECTED: counts a pass, or reports a failure under $suite.
check() {
  if [ "$2" == "$3" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    printf '%s FAIL %s\n  expected: [%s]\n  actual:   [%s]\n' "${suite:-test}" "$1" "$3" "$2"
  fi
}

e2e_start() {
  local names=() name
  suite=$1
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    names+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  if [ $# -lt ${#names[@]} ]; then
    echo "Usage: $(basename "$0") ${names[*]^^}" >&2
    exit 2
  fi
  for name in "${names[@]}"; do
    printf -v "$name" %s "$(readlink -f "$1")"
    shift
  done
  here=$harness_dir
}

start_xvfb() {  # start_xvfb [WIDTHxHEIGHT], 1024x768 by default
  rm -f "$work/display"
  # -noreset: without it the server resets when its last client goes (the
  # xdpyinfo below), and a client connecting meanwhile can be turned away.
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
  # The server takes clients once it answers one (a busy machine, a server
  # of the same number just ended).
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY takes no clients"; cat "$work/xvfb.log"; exit 1; }
  export HOME="$work/home"
  mkdir -p "$HOME"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
}

stop_xvfb() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}

click() {  # click X Y (screen coordinates); far enough apart for no double-click
  xdotool mousemove "$1" "$2"
  sleep 0.1
  xdotool click 1
  sleep 0.5
}

wait_window() {  # wait_window NAME_REGEX -> window id
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}

start_process() {  # start_process PID_VAR LOG COMMAND [ARG...]
  local _sp_pid_var=$1 _sp_log=$2
  shift 2
  "$@" >>"$_sp_log" 2>&1 &
  started_pids+=("$!")
  printf -v "$_sp_pid_var" %s "$!"
}

# A window mapped before the manager has taken the screen would be framed
# later, in another order of events than a desktop's: wait until the manager
# announces itself on the root window.
start_openbox() {
  start_process wm_pid "$work/openbox.log" openbox
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "${suite:-test}: openbox did not start"
  cat "$work/openbox.log"
  return 1
}

start_atspi_bus() {
  local bus
  # Its address on the first line, its pid on the second.
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || {
    echo "${suite:-test}: no session bus"
    return 1
  }
  export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
  atspi_session_bus_pid=${bus##*$'\n'}
  # Not a child of this shell: ended by its pid.
  on_exit 'kill "$atspi_session_bus_pid" 2>/dev/null'
  start_process atspi_launcher_pid "$work/launcher.log" /usr/libexec/at-spi-bus-launcher --launch-immediately
  for _ in $(seq 200); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null |
      grep -q 'string "unix:' && return 0
    sleep 0.05
  done
  echo "${suite:-test}: the AT-SPI bus launcher gives no bus"
  cat "$work/launcher.log"
  return 1
}

# Now and then a client's first connection to a new Xvfb is turned away
# (seen on a loaded machine): a program that shows no window is started once
# more, with its log and the server's shown. Fails when that start shows
# none either.
start_window() {
  # The locals are named so that no caller's variable is hidden by them.
  local _sw_pid_var=$1 _sw_id_var=$2 _sw_regex=$3 _sw_log=$4 _sw_try _sw_pid _sw_id
  shift 4
  for _sw_try in 1 2; do
    start_process _sw_pid "$_sw_log" "$@"
    printf -v "$_sw_pid_var" %s "$_sw_pid"
    if _sw_id=$(wait_window "$_sw_regex"); then
      printf -v "$_sw_id_var" %s "$_sw_id"
      return 0
    fi
    echo "${suite:-test}: no window $_sw_regex on $DISPLAY (start $_sw_try); it said:"
    cat "$_sw_log" "$work/xvfb.log"
    end_process "$_sw_pid"
    printf -v "$_sw_pid_var" %s ""
    sleep 1
  done
  return 1
}

wait_gone() {  # wait_gone WINDOW_ID
  for _ in $(seq 200); do
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
    sleep 0.05
  done
  return 1
}

geometry() {  # geometry WINDOW_ID -> "x,y wxh"
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                            /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x "," y " " w "x" h}'
}

# wait_exit PID: sets exit_status to the process's exit status, or "timeout"
# after 20 s. Run it in this shell, not in $(...): only the parent can wait.
wait_exit() {
  exit_status=timeout
  for _ in $(seq 400); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      exit_status=$?
      return
    fi
    sleep 0.05
  done
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# The designed places: each window's top-left corner on the screen and its
# size ("left top width height"; the result window's whole window, frame
# included), each control's rectangle in its window's client area.
declare -A designed=(
  [title]="254 146 536 341"
  [title.exit]="64 296 137 25"       # Button1 «Выход»
  [title.start]="320 296 153 25"     # Button2 «Начать»
  [quiz]="255 146 537 341"
  [quiz.ok_a]="296 168 49 49"        # rdlEllipseButton1 «ok», where rdlEllipseButton4 «A» stands too
  [quiz.ok_b]="400 168 49 49"        # rdlEllipseButton2 «ok», and rdlEllipseButton5 «B»
  [quiz.answer]="64 176 145 24"      # Edit1
  [quiz.exit]="352 272 97 25"        # Button1 «Выход»
  [result]="184 169 544 165"
  [result.diary]="56 96 145 25"      # Button2 «Дневник»
  [result.close]="288 96 137 25"     # Button1 «Закрыть»
)
declare -A window_titles=(
  [title]='^Тест по математике'
  [quiz]='Кальмирская'
  [result]='^Результат$'
  [error]='^Matnat$'
)

title_regex() { echo "${window_titles[$1]:?no window $1 in the harness}"; }

designed_geometry() {  # designed_geometry WINDOW -> "x,y wxh"
  local x y w h
  read -r x y w h <<<"${designed[$1]:?no window $1 in the harness}"
  echo "$x,$y ${w}x$h"
}

box() {  # box CONTROL [WINDOW_ID] -> "left top width height" on the screen
  local wx wy l t w h
  if [ -n "${2:-}" ]; then
    IFS=', x' read -r wx wy _ < <(geometry "$2")
  else
    read -r wx wy _ <<<"${designed[${1%%.*}]:?no window for $1}"
  fi
  read -r l t w h <<<"${designed[$1]:?no control $1 in the harness}"
  echo "$((wx + l)) $((wy + t)) $w $h"
}

point() {  # point CONTROL [WINDOW_ID [SCALE]] -> "x y"
  local wx wy l t w h scale=${3:-1}
  read -r l t w h <<<"${designed[$1]:?no control $1 in the harness}"
  if [ -n "${2:-}" ]; then
    IFS=', x' read -r wx wy _ < <(geometry "$2")
  else
    read -r wx wy _ <<<"${designed[${1%%.*}]}"
  fi
  echo "$((wx + (l + w / 2) * $scale)) $((wy + (t + h / 2) * $scale))"
}

click_on() {  # click_on CONTROL [WINDOW_ID [SCALE]]
  local x y
  read -r x y < <(point "$@")
  click "$x" "$y"
}
