#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds matnat with its tests and runs every test: unit (and the same under
# Wine for Windows), widget (offscreen), end-to-end (the real program under
# Xvfb) and packaging; then a packager's build, and every test again under
# the sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
cd "$build"
# The smoke run is left out: the e2e tests cover what it does, at length.
ctest --output-on-failure --timeout 600 -j "$(nproc)" -LE "^smoke$"

# A packager's build: Debian's flags, warnings left as warnings.
bash "$root/scripts/packager-build.sh" >"$build/packager-build.log" 2>&1 ||
  { cat "$build/packager-build.log"; exit 1; }
tail -n 1 "$build/packager-build.log"

# The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
bash "$root/scripts/sanitize.sh"
