#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds matnat into build/ (or $MATNAT_BUILD_DIR). Extra
# arguments name the targets to build; none builds everything. With
# MATNAT_PURPOSE=run only what running needs is installed, and a new build
# folder is configured without the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_BUILD_DIR:-$root/build}
purpose=${MATNAT_PURPOSE:-test}
bash "$root/scripts/setup.sh" "$purpose"
# Release, as packagers build it; warnings are errors in our own builds.
options=(-DCMAKE_BUILD_TYPE=Release -DMATNAT_WERROR=ON)
if [ "$purpose" = test ]; then
  options+=(-DMATNAT_TESTS=ON)
elif [ ! -f "$build/CMakeCache.txt" ]; then
  options+=(-DMATNAT_TESTS=OFF)
fi
cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" --target "$@"
else
  cmake --build "$build"
fi
