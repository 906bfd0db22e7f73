#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (the fuzz targets as libFuzzer
# programs) and runs every test there but the packaging one and the Windows
# cross builds, the end-to-end tests with the sanitized binary included.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_ASAN_BUILD_DIR:-$root/build-asan}
bash "$root/scripts/setup.sh"
# The sanitizer build is the "asan" preset of CMakePresets.json.
(cd "$root" && cmake --preset asan -B "$build" >/dev/null)
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)" -E '^packaging\.|^unit\.windows_|^windows\.|^smoke\.'
