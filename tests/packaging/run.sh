#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs matnat into a fresh root tree and checks it as a desktop program:
# the .desktop entry and the AppStream metainfo validate, the Debian package
# has its runtime dependencies and installs here, and the installed binary
# starts under Xvfb and ends by its window's close button.
# Usage: run.sh BUILD_DIR
set -uo pipefail
build=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/harness.sh"

succeeds() {  # succeeds NAME COMMAND...: counts a pass if the command succeeds
  local name=$1
  shift
  if "$@" >"$work/out" 2>&1; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "packaging FAIL $name:"
    sed 's/^/  /' "$work/out"
  fi
}

root="$work/root"
succeeds "install into a fresh root" env DESTDIR="$root" cmake --install "$build" --prefix /usr
for f in usr/bin/matnat usr/share/applications/matnat.desktop \
         usr/share/metainfo/school.matnat.Matnat.metainfo.xml usr/share/icons/hicolor/32x32/apps/matnat.png \
         usr/share/icons/hicolor/scalable/apps/matnat.svg usr/share/doc/matnat/copyright; do
  succeeds "installed $f" test -s "$root/$f"
done
succeeds "desktop entry validates" desktop-file-validate "$root/usr/share/applications/matnat.desktop"
succeeds "desktop entry categories" grep -qx 'Categories=Education;Math;' "$root/usr/share/applications/matnat.desktop"
succeeds "desktop entry in Russian" grep -q '^Name\[ru\]=Решение уравнений' "$root/usr/share/applications/matnat.desktop"
succeeds "metainfo validates" appstreamcli validate --no-net "$root/usr/share/metainfo/school.matnat.Matnat.metainfo.xml"
for size in 32 64 128 256; do
  succeeds "icon is ${size}x${size}" sh -c "file '$root/usr/share/icons/hicolor/${size}x${size}/apps/matnat.png' | grep -q '$size x $size'"
done
succeeds "metainfo names the licence" grep -q '<project_license>GPL-3.0-or-later</project_license>' \
  "$root/usr/share/metainfo/school.matnat.Matnat.metainfo.xml"

succeeds "debian package builds" cpack --config "$build/CPackConfig.cmake" -B "$work/deb"
deb=$(ls "$work"/deb/matnat_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  for d in libqt6widgets6 libqt6gui6 libjpeg62-turbo fonts-liberation; do
    succeeds "package depends on $d" grep -q "$d" <<<"$depends"
  done
  succeeds "package installs here" dpkg --dry-run -i "$deb"
  succeeds "package unpacks" dpkg-deb -x "$deb" "$work/unpacked"
  succeeds "package carries its copyright file" grep -q '^License: GPL-3.0-or-later' \
    "$work/unpacked/usr/share/doc/matnat/copyright"
fi

# The installed program starts and its close button ends it.
start_xvfb
"$root/usr/bin/matnat" >"$work/app.log" 2>&1 &
app_pid=$!
if id=$(wait_window '^Тест по математике'); then
  passes=$((passes + 1))
  sleep 0.3
  python3 "$here/../e2e/wm_close.py" "$id"
  wait_exit "$app_pid"
  succeeds "installed program ends with status 0" test "$exit_status" = 0
else
  failures=$((failures + 1))
  echo "packaging FAIL the installed program showed no title window"
  cat "$work/app.log"
fi
app_pid=

echo "packaging: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
