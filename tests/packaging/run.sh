#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs matnat and matnat-diary into a fresh root tree and checks them as
# desktop programs: the .desktop entries and the AppStream metainfo validate,
# the two Debian packages have their runtime dependencies (the drill's no
# chart library) and install here, and each installed program starts under
# Xvfb and ends by its window's close button. Another program holding the
# package database's lock (an upgrade, another install) is waited for up to
# five minutes.
# Usage: run.sh BUILD_DIR
set -uo pipefail
build=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
suite=packaging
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

# dpkg_waiting LOG ARG...: dpkg with those arguments, its output in LOG; while
# another program holds the lock on the package database it is tried again,
# for five minutes at the most (dpkg itself gives up at once).
dpkg_waiting() {
  local log=$1 since=$SECONDS said=
  shift
  while ! dpkg "$@" >"$log" 2>&1; do
    grep -q 'locked by another process' "$log" || return 1
    [ $((SECONDS - since)) -lt 300 ] || return 1
    [ -n "$said" ] || { echo "packaging: another program holds the package database's lock; waiting"; said=yes; }
    sleep 2
  done
}

root="$work/root"
succeeds "install into a fresh root" env DESTDIR="$root" cmake --install "$build" --prefix /usr
for f in usr/bin/matnat usr/share/applications/matnat.desktop \
         usr/share/metainfo/school.matnat.Matnat.metainfo.xml usr/share/icons/hicolor/32x32/apps/matnat.png \
         usr/share/icons/hicolor/scalable/apps/matnat.svg usr/share/doc/matnat/copyright \
         usr/bin/matnat-diary usr/share/applications/matnat-diary.desktop \
         usr/share/metainfo/school.matnat.Diary.metainfo.xml usr/share/icons/hicolor/32x32/apps/matnat-diary.png \
         usr/share/icons/hicolor/scalable/apps/matnat-diary.svg usr/share/doc/matnat-diary/copyright; do
  succeeds "installed $f" test -s "$root/$f"
done
for app in matnat matnat-diary; do
  succeeds "$app desktop entry validates" desktop-file-validate "$root/usr/share/applications/$app.desktop"
done
succeeds "desktop entry categories" grep -qx 'Categories=Education;Math;' "$root/usr/share/applications/matnat.desktop"
succeeds "desktop entry in Russian" grep -q '^Name\[ru\]=Решение уравнений' "$root/usr/share/applications/matnat.desktop"
succeeds "viewer's desktop entry categories" grep -qx 'Categories=Education;' "$root/usr/share/applications/matnat-diary.desktop"
succeeds "viewer's desktop entry in Russian" grep -qx 'Name\[ru\]=Дневник результатов' \
  "$root/usr/share/applications/matnat-diary.desktop"
for id in Matnat Diary; do
  succeeds "metainfo $id validates" appstreamcli validate --no-net "$root/usr/share/metainfo/school.matnat.$id.metainfo.xml"
  succeeds "metainfo $id names the licence" grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$root/usr/share/metainfo/school.matnat.$id.metainfo.xml"
done
for size in 32 64 128 256; do
  for icon in matnat matnat-diary; do
    succeeds "$icon icon is ${size}x${size}" sh -c "file '$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png' | grep -q '$size x $size'"
  done
done

# Two packages from one build: the drill's needs no chart library.
succeeds "debian packages build" cpack --config "$build/CPackConfig.cmake" -B "$work/deb"
drill_deb=$(ls "$work"/deb/matnat_*.deb 2>/dev/null | head -n 1)
viewer_deb=$(ls "$work"/deb/matnat-diary_*.deb 2>/dev/null | head -n 1)
succeeds "the drill's package is there" test -n "$drill_deb"
succeeds "the viewer's package is there" test -n "$viewer_deb"
if [ -n "$drill_deb" ] && [ -n "$viewer_deb" ]; then
  depends=$(dpkg-deb -f "$drill_deb" Depends)
  for d in libqt6widgets6 libqt6gui6 libjpeg62-turbo fonts-liberation; do
    succeeds "drill package depends on $d" grep -q "$d" <<<"$depends"
  done
  succeeds "drill package needs no chart library" bash -c "! grep -qE 'libqt6charts|libqt6printsupport' <<<'$depends'"
  viewer_depends=$(dpkg-deb -f "$viewer_deb" Depends)
  for d in libqt6charts6 libqt6printsupport6 libqt6widgets6 qt6-translations-l10n; do
    succeeds "viewer package depends on $d" grep -q "$d" <<<"$viewer_depends"
  done
  succeeds "drill package holds the drill only" sh -c "dpkg-deb -c '$drill_deb' | grep -q ' ./usr/bin/matnat\$' &&
                                                       ! dpkg-deb -c '$drill_deb' | grep -q matnat-diary"
  succeeds "viewer package holds the viewer only" sh -c "dpkg-deb -c '$viewer_deb' | grep -q ' ./usr/bin/matnat-diary\$' &&
                                                         ! dpkg-deb -c '$viewer_deb' | grep -q ' ./usr/bin/matnat\$'"
  for deb in "$drill_deb" "$viewer_deb"; do
    name=$(dpkg-deb -f "$deb" Package)
    succeeds "$name unpacks" dpkg-deb -x "$deb" "$work/unpacked"
    succeeds "$name carries its copyright file" grep -q '^License: GPL-3.0-or-later' \
      "$work/unpacked/usr/share/doc/$name/copyright"
  done
  succeeds "both packages install here" dpkg_waiting "$work/dry-run.log" --dry-run -i "$drill_deb" "$viewer_deb"
fi

# The programs to start: those the packages install where this runs as root
# (removed again afterwards unless they were installed before), otherwise
# those of the install tree.
prefix="$root/usr"
installed_here=
if [ "$(id -u)" -eq 0 ] && [ -n "$drill_deb" ] && [ -n "$viewer_deb" ]; then
  # The packages go into this system, which another copy of this test (from
  # another build folder) can be using at the same time: its removal, or its
  # own install, would take the programs from under this one's starts. Each
  # copy holds this lock from before it looks for an earlier install until
  # its own removal (the lock goes with the shell), and waits for it as for
  # the package database's.
  exec {system_lock}>/run/lock/matnat-packaging-test.lock
  if ! flock -n "$system_lock"; then
    echo "packaging: another copy of this test has the packages installed; waiting"
    flock -w 300 "$system_lock" || { echo "packaging FAIL the other copy held the system's packages for 5 minutes"; exit 1; }
  fi
  before=$(dpkg-query -W -f='${Status}\n' matnat matnat-diary 2>/dev/null | grep -c 'install ok installed' || true)
  if dpkg_waiting "$work/dpkg.log" -i "$drill_deb" "$viewer_deb"; then
    passes=$((passes + 1))
    prefix=/usr
    [ "$before" = 0 ] && installed_here=yes
  else
    failures=$((failures + 1))
    echo "packaging FAIL the packages do not install:"
    sed 's/^/  /' "$work/dpkg.log"
  fi
fi
remove_installed() {
  [ -n "$installed_here" ] && dpkg_waiting "$work/remove.log" -r matnat-diary matnat
  installed_here=
}
on_exit remove_installed

start_xvfb
starts() {  # starts PROGRAM TITLE_REGEX ARGS...: shows its window, and its close button ends it
  local program=$1 title=$2
  shift 2
  if start_window app_pid id "$title" "$work/app.log" env HOME="$work/home" "$prefix/bin/$program" "$@"; then
    passes=$((passes + 1))
    sleep 0.3
    python3 "$here/../e2e/wm_close.py" "$id"
    wait_exit "$app_pid"
    succeeds "installed $program ends with status 0" test "$exit_status" = 0
  else
    failures=$((failures + 1))
    echo "packaging FAIL the installed $program showed no window"
    cat "$work/app.log"
  fi
  app_pid=
}
mkdir -p "$work/home"
starts matnat "$(title_regex title)"
printf '22.12.2026; 10:00:00; Аня, Ваш балл 40. Молодец, так держать!\r\n' | iconv -f utf-8 -t cp1251 >"$work/home/matnat.txt"
starts matnat-diary '^Дневник результатов$'
remove_installed

echo "packaging: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
