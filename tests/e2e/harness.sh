# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end, packaging and benchmark scripts: a scratch
# folder ($work) removed at exit together with the program and Xvfb, pass and
# fail counters, and start_xvfb, which starts Xvfb (no window manager) on a
# free display and sets DISPLAY, a fresh HOME and XDG_RUNTIME_DIR under $work
# (stop_xvfb ends it); then helpers to find windows, read their geometry and
# click.

work=$(mktemp -d)
passes=0
failures=0
app_pid=
xvfb_pid=

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  # The server is waited for: one still going down when the next test starts
  # its own on the same display number could take that one's socket with it.
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# check NAME ACTUAL EXPECTED: counts a pass, or reports a failure under $suite.
check() {
  if [ "$2" == "$3" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    printf '%s FAIL %s\n  expected: [%s]\n  actual:   [%s]\n' "${suite:-test}" "$1" "$3" "$2"
  fi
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

# start_window PID_VAR ID_VAR TITLE_REGEX LOG COMMAND [ARG...]: starts the
# command in the background (its pid in PID_VAR at once, its output added to
# LOG) and waits for its window (its id in ID_VAR). Now and then a client's
# first connection to a new Xvfb is turned away (seen on a loaded machine):
# a program that shows no window is started once more, with its log and the
# server's shown. Fails when that start shows none either.
start_window() {
  # The locals are named so that no caller's variable is hidden by them.
  local _sw_pid_var=$1 _sw_id_var=$2 _sw_regex=$3 _sw_log=$4 _sw_try _sw_pid _sw_id
  shift 4
  for _sw_try in 1 2; do
    "$@" >>"$_sw_log" 2>&1 &
    _sw_pid=$!
    printf -v "$_sw_pid_var" %s "$_sw_pid"
    if _sw_id=$(wait_window "$_sw_regex"); then
      printf -v "$_sw_id_var" %s "$_sw_id"
      return 0
    fi
    echo "${suite:-test}: no window $_sw_regex on $DISPLAY (start $_sw_try); it said:"
    cat "$_sw_log" "$work/xvfb.log"
    kill "$_sw_pid" 2>/dev/null
    wait "$_sw_pid" 2>/dev/null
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
