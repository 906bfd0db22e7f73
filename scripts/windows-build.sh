#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Windows programs from Linux: Qt (Core, Gui, Widgets, PrintSupport
# and the windows platform plugin), Qt Charts and libjpeg-turbo cross-built
# for x86_64-w64-mingw32 from Debian's own source packages, then matnat.exe
# and matnat-diary.exe, their deploy folder with the DLLs they need, a zip
# of it and the installer made by makensis.
#
#   windows-build.sh          everything, into build-windows-gui/
#   windows-build.sh deps     only the cross-built libraries, into the cache
#
# The libraries are kept under ${XDG_CACHE_HOME:-~/.cache}/matnat-windows/KEY,
# KEY made of the source packages' versions and the build options, so that a
# second run (or a fresh clone on the same machine) reuses them. The sources
# come through a private apt configuration made from the system's own list of
# archives (as deb-src), with its own state and cache folders: the system's
# apt configuration is left as it is.
#
# Qt Charts comes from Debian's qt6-charts where the archive serves it;
# otherwise from Qt's own source tarball of the same version, named by
# MATNAT_QTCHARTS_SOURCE and checked against the sha256 below. The cache
# marks the Charts build by the source it came from (charts-*.done).
#
# MATNAT_WINDOWS_JOBS (default: the number of cores) sets the parallel jobs,
# MATNAT_VIEWER=OFF leaves the teacher's viewer (and Qt Charts) out,
# MATNAT_WINDOWS_GUI_BUILD_DIR the project's build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
jobs=${MATNAT_WINDOWS_JOBS:-$(nproc)}
viewer=${MATNAT_VIEWER:-ON}
build=${MATNAT_WINDOWS_GUI_BUILD_DIR:-$root/build-windows-gui}
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/matnat-windows
toolchain=$root/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32

bash "$root/scripts/setup.sh" test

log() { echo "windows-build: $*"; }

# The source versions are those of the host's own Qt tools and libjpeg:
# Qt's cross build runs the host's moc, rcc and uic, which must be the same
# release.
srcver() { dpkg-query -W -f='${source:Version}' "$1"; }
qtbase_ver=$(srcver qt6-base-dev-tools)
charts_ver=$(srcver qt6-charts-dev)
jpeg_ver=$(srcver libjpeg62-turbo-dev)

# qtcharts-6.4.2.tar.xz: the v6.4.2 tag of Qt's public qtcharts repository.
qtcharts_tarball_sha256=5b5b69f702bb846ea16b90462d0c5ca3960846d563266e0a9c5644b374c64fcb

qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  # FEATURE_opengl=OFF alone would leave dynamic GL on.
  # Qt's DirectWrite font engine, which Print Support uses, is built only
  # with the direct2d feature on; its platform plugin (direct2d1_1) is not needed.
  -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_direct2d1_1=OFF
  -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF -DFEATURE_openssl=OFF
  # Debian's source lacks the Wintab headers that tablet input needs.
  -DFEATURE_tabletevent=OFF
  # The program decodes its JPEG title picture with libjpeg itself.
  -DFEATURE_jpeg=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_sql_sqlite=OFF
)
jpeg_options=(-DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF
  -DWITH_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm)
key_text="qtbase=$qtbase_ver charts=$charts_ver jpeg=$jpeg_ver ${qt_options[*]} ${jpeg_options[*]} $(cat "$toolchain")"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-12)
cache=$cache_root/$key
prefix=$cache/prefix
mkdir -p "$cache"
printf '%s\n' "$key_text" >"$cache/key.txt"
# One build of a cache at a time (two clones' tests may start together).
exec 9>"$cache/lock"
flock 9

# A private apt configuration that fetches source packages from the archives
# the system already uses.
apt_dir=$cache_root/apt
apt_opts=(-o Dir::State="$apt_dir/state" -o Dir::Cache="$apt_dir/cache"
  -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::status=/var/lib/dpkg/status -o APT::Sandbox::User=root -o Debug::NoLocking=1)
apt_ready=
private_apt() {
  [ -n "$apt_ready" ] && return
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
  : >"$apt_dir/sources.list"
  rm -f "$apt_dir"/sources.list.d/*
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  log "reading the archives' source lists"
  apt-get "${apt_opts[@]}" update -qq
  apt_ready=1
}

# Fetches and unpacks source package $1 at version $2 into $cache/src/$1
# (with Debian's patches applied).
fetch_source() {
  local pkg=$1 ver=$2 dir=$cache/src/$1
  [ -f "$dir.unpacked" ] && return
  private_apt
  rm -rf "$cache/dl-$pkg" "$dir"
  mkdir -p "$cache/dl-$pkg" "$cache/src"
  (cd "$cache/dl-$pkg" && apt-get "${apt_opts[@]}" source --download-only -qq "$pkg=$ver")
  dpkg-source --no-check -x "$cache/dl-$pkg"/*.dsc "$dir" >/dev/null
  rm -rf "$cache/dl-$pkg"
  touch "$dir.unpacked"
}

# The cross toolchain as Qt records it: a copy in the cache, so that the
# installed Qt does not point into one clone. The project's configure names
# its own copy again (QT_CHAINLOAD_TOOLCHAIN_FILE).
cp "$toolchain" "$cache/toolchain.cmake"
# Nothing is run under Wine while the libraries build.
sed -i '/CMAKE_CROSSCOMPILING_EMULATOR/d' "$cache/toolchain.cmake"

build_jpeg() {
  [ -f "$cache/jpeg.done" ] && return
  fetch_source libjpeg-turbo "$jpeg_ver"
  log "building libjpeg-turbo $jpeg_ver"
  rm -rf "$cache/build-jpeg"
  cmake -S "$cache/src/libjpeg-turbo" -B "$cache/build-jpeg" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${jpeg_options[@]}" >"$cache/jpeg.log" 2>&1 || { tail -n 40 "$cache/jpeg.log"; exit 1; }
  cmake --build "$cache/build-jpeg" -j "$jobs" >>"$cache/jpeg.log" 2>&1 || { tail -n 40 "$cache/jpeg.log"; exit 1; }
  cmake --install "$cache/build-jpeg" >>"$cache/jpeg.log" 2>&1
  rm -rf "$cache/build-jpeg"
  touch "$cache/jpeg.done"
}

build_qtbase() {
  [ -f "$cache/qtbase.done" ] && return
  fetch_source qt6-base "$qtbase_ver"
  log "building qtbase $qtbase_ver (Core, Gui, Widgets, PrintSupport, windows plugin) with $jobs jobs"
  rm -rf "$cache/build-qtbase"
  local t0=$SECONDS
  cmake -S "$cache/src/qt6-base" -B "$cache/build-qtbase" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${qt_options[@]}" >"$cache/qtbase.log" 2>&1 || { tail -n 60 "$cache/qtbase.log"; exit 1; }
  cmake --build "$cache/build-qtbase" -j "$jobs" >>"$cache/qtbase.log" 2>&1 || { grep -B2 -A20 'FAILED' "$cache/qtbase.log" | head -n 80; exit 1; }
  cmake --install "$cache/build-qtbase" >>"$cache/qtbase.log" 2>&1
  log "qtbase built in $((SECONDS - t0)) s"
  rm -rf "$cache/build-qtbase"
  touch "$cache/qtbase.done"
}

# Unpacks Qt Charts' source into $cache/src/qt6-charts and sets
# charts_source to a line that names it.
fetch_charts() {
  local dir=$cache/src/qt6-charts
  private_apt
  rm -rf "$cache/dl-qt6-charts" "$dir" "$dir.unpacked"
  mkdir -p "$cache/dl-qt6-charts" "$cache/src"
  if (cd "$cache/dl-qt6-charts" && apt-get "${apt_opts[@]}" source --download-only -qq "qt6-charts=$charts_ver") \
       >"$cache/charts-fetch.log" 2>&1; then
    dpkg-source --no-check -x "$cache/dl-qt6-charts"/*.dsc "$dir" >/dev/null
    rm -rf "$cache/dl-qt6-charts"
    charts_source="debian qt6-charts $charts_ver"
    return
  fi
  rm -rf "$cache/dl-qt6-charts"
  log "Debian's archive does not serve qt6-charts $charts_ver: $(grep -m1 -E 'Err|E:|404' "$cache/charts-fetch.log" || tail -n 1 "$cache/charts-fetch.log")"
  local tarball=${MATNAT_QTCHARTS_SOURCE:-}
  if [ -z "$tarball" ]; then
    echo "windows-build: Qt Charts' source is not to be had: apt-get source qt6-charts=$charts_ver failed" \
         "and MATNAT_QTCHARTS_SOURCE names no upstream tarball (qtcharts-${charts_ver%%-*}.tar.xz," \
         "sha256 $qtcharts_tarball_sha256). Set MATNAT_QTCHARTS_SOURCE=/path/to/it, or MATNAT_VIEWER=OFF" \
         "to build the drill alone." >&2
    exit 1
  fi
  bash "$root/scripts/unpack-source.sh" "$tarball" "$qtcharts_tarball_sha256" "$dir" MATNAT_QTCHARTS_SOURCE
  charts_source="upstream $(basename "$tarball") sha256 $qtcharts_tarball_sha256"
}

# Qt Charts goes into the same prefix as qtbase; the file that marks it as
# built is named by the source it came from (Debian's package, or the
# upstream tarball by its sha256), so that qtbase's cache stays valid
# whichever source Charts is built from.
charts_marker_debian=$cache/charts-debian-$charts_ver.done
charts_marker_upstream=$cache/charts-upstream-${qtcharts_tarball_sha256:0:12}.done
build_charts() {
  local marker
  for marker in "$charts_marker_debian" "$charts_marker_upstream"; do
    if [ -f "$marker" ]; then
      log "qtcharts from the cache: $(cat "$marker")"
      return
    fi
  done
  local charts_source
  fetch_charts
  log "building qtcharts $charts_ver ($charts_source) with $jobs jobs"
  rm -rf "$cache/build-charts"
  local t0=$SECONDS
  # Only the module: no examples, tests or benchmarks; its QML types need
  # Qt Quick, which this Qt does not have, so none are built.
  "$prefix/bin/qt-cmake" -S "$cache/src/qt6-charts" -B "$cache/build-charts" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    >"$cache/charts.log" 2>&1 || { tail -n 60 "$cache/charts.log"; exit 1; }
  cmake --build "$cache/build-charts" -j "$jobs" >>"$cache/charts.log" 2>&1 || { grep -B2 -A20 'FAILED' "$cache/charts.log" | head -n 80; exit 1; }
  cmake --install "$cache/build-charts" >>"$cache/charts.log" 2>&1
  log "qtcharts built in $((SECONDS - t0)) s"
  rm -rf "$cache/build-charts"
  case $charts_source in
    debian*) marker=$charts_marker_debian ;;
    *) marker=$charts_marker_upstream ;;
  esac
  printf '%s\n' "$charts_source" >"$marker"
}

build_jpeg
build_qtbase
if [ "$viewer" = ON ]; then build_charts; fi
rm -rf "$cache/src"
log "libraries ready in $prefix"
[ "$what" = deps ] && exit 0

# The programs against that Qt: qt-cmake brings Qt's toolchain file, which
# chainloads the project's own MinGW one.
log "building the programs (viewer $viewer) into $build"
mkdir -p "$build"
"$prefix/bin/qt-cmake" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMATNAT_WERROR=ON \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DMATNAT_TESTS=OFF -DMATNAT_VIEWER="$viewer" \
  -DJPEG_ROOT="$prefix" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target installer zip
log "done: $(cd "$build" && ls matnat-*-setup.exe matnat-*-windows-x64.zip | tr '\n' ' ')"
