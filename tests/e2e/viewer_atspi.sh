#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The teacher's viewer on the AT-SPI accessibility bus under Xvfb, read
# through pyatspi as a screen reader reads it (viewer_atspi_check.py), on a
# session bus of its own with the AT-SPI bus launcher and registry. Where
# Orca is installed it listens too, and its debug log must show it speaking
# the progress chart's text and the filter's result; the lines it spoke are
# left in $MATNAT_ORCA_SPEECH if set.
# Usage: viewer_atspi.sh PATH_TO_MATNAT_DIARY
set -uo pipefail
source "$(dirname "$0")/harness.sh"
e2e_start viewer_atspi program -- "$@"
start_xvfb
# A class's year: a screen reader must not walk every row.
rows=3000 pupils=30
python3 "$here/../viewer/make_diary.py" "$work/class.txt" $rows $pupils
start_atspi_bus || exit 1
orca_pid=
on_exit 'kill $orca_pid 2>/dev/null'

if command -v orca >/dev/null; then
  # Its own settings, and no speech server (a headless speech-dispatcher
  # blocks it): a speechd module that cannot be imported leaves Orca
  # without one, and its debug log says what it would speak.
  mkdir -p "$work/orca" "$work/nospeech"
  echo 'raise ImportError("no speech server in this test")' >"$work/nospeech/speechd.py"
  # Started as orca_launch.py starts it: its log written line by line, so
  # that it is whole however Orca ends, and beside any other Orca of this
  # user (Orca's own launcher would refuse to, or with --replace kill it).
  PYTHONPATH="$work/nospeech" /usr/bin/python3 "$here/orca_launch.py" "$work/orca" "$work/orca.log" >"$work/orca.out" 2>&1 &
  orca_pid=$!
  for _ in $(seq 100); do grep -q 'ORCA:' "$work/orca.log" 2>/dev/null && break; sleep 0.1; done
  sleep 2
fi

if ! QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_window app_pid id '^Дневник результатов$' "$work/app.log" "$program" "$work/class.txt"; then
  echo "$suite: no window"
  exit 1
fi
# The window active, as a window manager makes it: a screen reader follows
# the active window's focus.
sleep 0.5
xdotool windowfocus --sync "$id"
sleep 1
MATNAT_ORCA_LOG=${orca_pid:+$work/orca.log} timeout 240 /usr/bin/python3 "$here/viewer_atspi_check.py" "вера" $rows $pupils |
  tee "$work/check.out"
status=${PIPESTATUS[0]}

if [ -n "$orca_pid" ]; then
  # Orca works through its queue of events at its own pace, and writes its
  # log out when it ends.
  sleep 3
  kill -TERM "$orca_pid"
  for _ in $(seq 100); do kill -0 "$orca_pid" 2>/dev/null || break; sleep 0.1; done
  orca_pid=
  grep -a "SPEECH OUTPUT" "$work/orca.log" >"$work/speech.txt"
  [ -n "${MATNAT_ORCA_SPEECH:-}" ] && cp "$work/speech.txt" "$MATNAT_ORCA_SPEECH" && cp "$work/orca.log" "$MATNAT_ORCA_SPEECH.log" && cp "$work/orca.out" "$MATNAT_ORCA_SPEECH.out"
  # Each notification as it was when it showed, not the one before it.
  shown=$(sed -n 's/^viewer_atspi: \(filter\|next\) notification: //p' "$work/check.out")
  while IFS= read -r said; do
    if [ -n "$said" ] && grep -qF "$said." "$work/speech.txt"; then
      passes=$((passes + 1))
    else
      failures=$((failures + 1))
      echo "$suite FAIL Orca did not speak the notification «$said» as it showed; it spoke:"
      cat "$work/speech.txt"
    fi
  done <<<"$shown"
  for said in "График баллов по датам. " "Показано: "; do
    if grep -qF "$said" "$work/speech.txt"; then
      passes=$((passes + 1))
    else
      failures=$((failures + 1))
      echo "$suite FAIL Orca did not speak «$said»; it spoke:"
      cat "$work/speech.txt"
    fi
  done
else
  echo "$suite: Orca is not installed: what it speaks is not checked"
fi

python3 "$here/wm_close.py" "$id"
wait_exit "$app_pid"
check "ends with status 0" "$exit_status" 0
app_pid=
echo "$suite: $passes passed, $failures failed (Orca's part)"
[ $status -eq 0 ] && [ "$failures" -eq 0 ]
