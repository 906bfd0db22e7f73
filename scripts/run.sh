#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds matnat and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
MATNAT_PURPOSE=run bash "$root/scripts/build.sh" matnat
exec "$build/matnat"
