#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks a source tarball that Debian's archive does not serve, once its
# sha256 is the one expected: a file of another release, a truncated
# download or an altered one is refused before anything is built from it.
#   unpack-source.sh TARBALL SHA256 DIR [VARIABLE]
# DIR gets the tarball's one top folder's contents; VARIABLE is the
# environment variable that named TARBALL, for the messages.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: unpack-source.sh TARBALL SHA256 DIR [VARIABLE]" >&2; exit 2; }
tarball=$1 want=$2 dir=$3 named_by=${4:+$4=}
if [ ! -f "$tarball" ]; then
  echo "unpack-source: ${named_by}$tarball: no such file" >&2
  exit 1
fi
got=$(sha256sum "$tarball" | cut -d' ' -f1)
if [ "$got" != "$want" ]; then
  echo "unpack-source: ${named_by}$tarball has sha256 $got, not the expected $want; nothing is built from it" >&2
  exit 1
fi
rm -rf "$dir" "$dir.part"
mkdir -p "$dir.part"
tar -xf "$tarball" -C "$dir.part" --strip-components=1
mv "$dir.part" "$dir"
