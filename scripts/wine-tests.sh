#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the Qt-free libraries (quiz, sys) and their unit tests for
# Windows with MinGW-w64 into build-windows/ (or $MATNAT_WINDOWS_BUILD_DIR) and
# runs them under Wine, in a Wine prefix of their own with a Russian locale.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MATNAT_WINDOWS_BUILD_DIR:-$root/build-windows}
bash "$root/scripts/setup.sh" test
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMATNAT_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DMATNAT_GUI=OFF -DMATNAT_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$build" --target unit_tests

export WINEPREFIX=${MATNAT_WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made once; its first start prints a harmless complaint
# about syswow64.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
fi
cd "$build"
diary="$WINEPREFIX/drive_c/matnat.txt"
rm -f "$diary"
# Wine takes the user's regional settings from the Unix locale.
russian=()
mkdir -p "$build/locale"
if [ -d "$build/locale/ru_RU.UTF-8" ] || localedef -i ru_RU -f UTF-8 "$build/locale/ru_RU.UTF-8" 2>/dev/null; then
  russian=(LOCPATH="$build/locale" LANG=ru_RU.UTF-8)
else
  echo "wine-tests: no ru_RU locale could be made; Wine runs in its default locale"
fi
status=0
env -u LC_ALL "${russian[@]}" wine tests/unit_tests.exe || status=$?
wineserver -w
[ $status -eq 0 ] || exit $status

# The diary that the tests left at c:\matnat.txt, read from outside Wine:
# two lines in Windows-1251 with CR LF, byte for byte.
line="21.12.2004; 9:05:03; \xc8\xe2\xe0\xed\xee\xe2, \xc2\xe0\xf8 \xe1\xe0\xeb\xeb 38. "
line+="\xcc\xee\xeb\xee\xe4\xe5\xf6, \xf2\xe0\xea \xe4\xe5\xf0\xe6\xe0\xf2\xfc!\r\n"
if ! cmp -s "$diary" <(printf "$line$line"); then
  echo "wine-tests: c:\\matnat.txt does not hold the expected two lines:" >&2
  od -c "$diary" >&2 || true
  exit 1
fi
echo "wine-tests: c:\\matnat.txt holds the two lines, $(wc -c <"$diary") bytes, as expected"
