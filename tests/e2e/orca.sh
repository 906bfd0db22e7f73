#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program with the Orca screen reader, as a blind pupil uses it:
# Orca on a private AT-SPI bus under Xvfb with openbox (a window manager
# gives the focus back to a window when a dialog over it closes), speaking through speech-dispatcher
# with espeak-ng into a null audio sink, its interface in English so that its
# role words are known. orca_run.py plays a run through Orca's flat review
# and its click on the item under review (Orca falls back to the Press
# action when its pointer click fails) and checks what Orca speaks at each
# step, read from the SPEECH OUTPUT lines of its debug log.
# Usage: orca.sh PATH_TO_MATNAT [TRANSCRIPT]: the transcript gets what Orca
# spoke at each step. MATNAT_ORCA_LAYOUT=laptop: Orca's laptop layout.
set -uo pipefail
if [ -z "${MATNAT_ORCA_BUS:-}" ]; then
  # A session bus of its own, gone with this script.
  MATNAT_ORCA_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/harness.sh"
e2e_start orca matnat -- "$@"
keep_log=${2:+$(readlink -f "$2")}
start_xvfb
pids=()
stop_all() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  sleep 0.5
  # Orca may hang in its shutdown once the bus is going.
  for p in "${pids[@]}"; do kill -9 "$p"; wait "$p"; done
  # MATNAT_ORCA_DEBUG_LOG=FILE keeps Orca's whole debug log.
  [ -n "${MATNAT_ORCA_DEBUG_LOG:-}" ] && cp "$work/orca.log" "$MATNAT_ORCA_DEBUG_LOG"
  return 0
}
# (quietly: the shell would report Orca's kill)
on_exit 'stop_all 2>/dev/null'

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/launcher.log" 2>&1 &
pids+=($!)
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

# speech-dispatcher with espeak-ng, its sound going to libao's null driver.
printf 'default_driver=null\n' >"$HOME/.libao"
mkdir -p "$work/speechd/modules" "$work/speechd-log" "$XDG_RUNTIME_DIR/speech-dispatcher"
cat >"$work/speechd/speechd.conf" <<CONF
AudioOutputMethod "libao"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "ru"
LogDir "$work/speechd-log"
CONF
: >"$work/speechd/modules/espeak-ng.conf"
speech-dispatcher -s -t 0 -C "$work/speechd" -c unix_socket \
  -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" >"$work/speechd.out" 2>&1 &
pids+=($!)
# Orca's speech client starts a server of its own when it finds none (one
# that would outlive this test): the socket is waited for, and the user
# configuration forbids that start.
mkdir -p "$HOME/.config/speech-dispatcher"
echo DisableAutoSpawn >"$HOME/.config/speech-dispatcher/speechd.conf"
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" ] && break; sleep 0.05; done

# Orca's messages and role words in English; the program's texts stay as they are.
# orca_run.py makes this file for the one click where Orca hears of the click late.
export MATNAT_ORCA_LATE_CLICK="$work/orca-late-click"
env -u LC_ALL LANG=C.UTF-8 LANGUAGE=C LC_MESSAGES=C.UTF-8 \
  /usr/bin/python3 "$here/orca_launch.py" "$work/orca-prefs" "$work/orca.log" >"$work/orca.out" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$work/orca.log" 2>/dev/null && break; sleep 0.1; done
grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$work/orca.log" 2>/dev/null ||
  { echo "orca: Orca did not start"; cat "$work/orca.out"; tail -20 "$work/orca.log" 2>/dev/null; exit 1; }

# Qt 6.4 keeps a copy of each key it hands to the screen reader until the
# reader answers; a key still waiting when the program ends is never freed.
# That is Qt's, and the sanitizers' leak check is left to the other tests here.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$matnat" >"$work/app.log" 2>&1 &
app_pid=$!
wait_window '^Тест по математике' >/dev/null || { echo "orca: no title window"; cat "$work/app.log"; exit 1; }
timeout 400 /usr/bin/python3 "$here/orca_run.py" "$work/orca.log" "$HOME/matnat.txt" ${keep_log:+"$keep_log"}
status=$?
wait_exit "$app_pid"
[ "$exit_status" = 0 ] || { echo "orca FAIL the program did not end by its Выход (status $exit_status)"; status=1; }
app_pid=
[ $status -eq 0 ] || { echo "--- program output"; cat "$work/app.log"; }
exit $status
