#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the README pictures of the windows into docs/ (offscreen platform).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" matnat-shots
QT_QPA_PLATFORM=offscreen "$build/matnat-shots" "$root/docs"
