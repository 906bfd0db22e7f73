#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that matnat needs, but only those that are
# missing. `setup.sh run` installs what building and running the program
# needs; `setup.sh test` (the default) adds what the tests, the benchmarks and
# the Windows cross build need. Runs apt as root directly, otherwise through sudo.
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev libjpeg62-turbo-dev libfontconfig-dev libxcb1-dev
  fonts-liberation fonts-dejavu-core
  qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
)
test_packages=(
  googletest libgtest-dev
  xvfb xdotool x11-utils x11-xkb-utils python3 openbox qt6ct
  dbus at-spi2-core python3-pyatspi
  orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng libao4 sox
  desktop-file-utils appstream dpkg-dev file time hyperfine locales poppler-utils
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine64 wine fonts-wine
  qt6-base-dev-tools nasm nsis xclip
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: setup.sh [run|test]" >&2; exit 2 ;;
esac

# A package whose triggers are still to run (another apt run is busy with
# them) is installed and configured: it is not installed again.
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qE '^install ok (installed|triggers-pending|triggers-awaited)$'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (another clone's set-up, unattended upgrades) may hold the
# locks: apt waits for dpkg's up to five minutes itself; for the lists' lock
# of `apt-get update`, which that option does not cover, the update is
# tried again for as long (any other failure stops the set-up at once).
lock_wait=300
apt_get() { "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=$lock_wait "$@"; }
update_log=$(mktemp)
trap 'rm -f "$update_log"' EXIT
deadline=$((SECONDS + lock_wait))
until apt_get update -qq 2>"$update_log"; do
  if ! grep -q 'Could not get lock' "$update_log" || [ $SECONDS -ge $deadline ]; then
    cat "$update_log" >&2
    exit 1
  fi
  sleep 2
done
apt_get install -y -qq --no-install-recommends "${missing[@]}"
