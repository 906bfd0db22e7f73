#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the README pictures into docs/: the drill's windows offscreen
# (tools/shots.cpp), and the teacher's viewer on Xvfb as its end-to-end test
# shows it, a class diary open and two pupils chosen (tests/e2e/viewer.sh,
# which takes the picture on the way).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" matnat-shots matnat-diary matnat-drag-probe
QT_QPA_PLATFORM=offscreen "$build/matnat-shots" "$root/docs"
MATNAT_VIEWER_SHOT="$root/docs/viewer.png" \
  bash "$root/tests/e2e/viewer.sh" "$build/matnat-diary" "$build/tests/matnat-drag-probe" >/dev/null
echo "docs/: the drill's windows and viewer.png"
