#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds matnat from a clean folder as Debian's packaging does: CMake's None
# build type, the flags of dpkg-buildflags with all hardening on (CPPFLAGS
# folded into the compiler flags, since CMake reads no CPPFLAGS), and
# warnings left as warnings. Into build-debian/ (or $MATNAT_DEBIAN_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_DEBIAN_BUILD_DIR:-$root/build-debian}
bash "$root/scripts/setup.sh" test
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build"
echo "packager build: built from a clean folder with Debian's flags"
