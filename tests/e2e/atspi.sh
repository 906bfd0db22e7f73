#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program on the AT-SPI accessibility bus under Xvfb, checked through
# pyatspi as a screen reader sees it (atspi_check.py). A session bus of its
# own, with the AT-SPI bus launcher and registry.
# Usage: atspi.sh PATH_TO_MATNAT
set -uo pipefail
source "$(dirname "$0")/harness.sh"
e2e_start atspi matnat -- "$@"
start_xvfb
start_atspi_bus || exit 1
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$matnat" >"$work/app.log" 2>&1 &
app_pid=$!
wait_window '^Тест по математике' >/dev/null || { echo "atspi: no title window"; cat "$work/app.log"; exit 1; }
timeout 120 /usr/bin/python3 "$here/atspi_check.py"
status=$?
wait_exit "$app_pid"
[ "$exit_status" = 0 ] || { echo "atspi FAIL the program did not end by its Выход (status $exit_status)"; status=1; }
app_pid=
[ $status -eq 0 ] || { echo "--- program output"; cat "$work/app.log"; }
exit $status
