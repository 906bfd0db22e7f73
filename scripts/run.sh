#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds matnat and starts it; `run.sh diary [FILE...]` builds and starts the
# teacher's viewer, matnat-diary, with those diaries beside the user's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
if [ "${1:-}" = diary ]; then
  shift
  MATNAT_PURPOSE=run bash "$root/scripts/build.sh" matnat-diary
  exec "$build/matnat-diary" "$@"
fi
MATNAT_PURPOSE=run bash "$root/scripts/build.sh" matnat
exec "$build/matnat"
