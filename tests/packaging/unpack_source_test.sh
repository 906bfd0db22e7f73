#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/unpack-source.sh, which the Windows build uses for Qt Charts'
# upstream tarball: the right tarball unpacks; another one (whole, but not
# the one whose sha256 the build holds) and a missing one are refused with
# a message that names the file and the variable, and nothing is unpacked.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
suite=unpack-source
source "$root/tests/e2e/harness.sh"

mkdir -p "$work/in/qtcharts-6.4.2/src"
printf 'module\n' >"$work/in/qtcharts-6.4.2/src/charts.txt"
tar -C "$work/in" -cJf "$work/good.tar.xz" qtcharts-6.4.2
sum=$(sha256sum "$work/good.tar.xz" | cut -d' ' -f1)
# Another tarball, whole and well-formed: only its sha256 tells it apart.
printf 'altered\n' >"$work/in/qtcharts-6.4.2/src/charts.txt"
tar -C "$work/in" -cJf "$work/bad.tar.xz" qtcharts-6.4.2

bash "$root/scripts/unpack-source.sh" "$work/good.tar.xz" "$sum" "$work/out/good" VAR >"$work/log" 2>&1
check "the right tarball: status" "$?" 0
check "the right tarball: its top folder's contents in DIR" "$(cat "$work/out/good/src/charts.txt" 2>&1)" module

# name | tarball | expected part of the message
while IFS='|' read -r what tarball message; do
  bash "$root/scripts/unpack-source.sh" "$tarball" "$sum" "$work/out/$what" MATNAT_QTCHARTS_SOURCE >"$work/log" 2>&1
  status=$?
  check "$what: refused" "$([ $status -ne 0 ] && echo refused || echo "status $status")" refused
  check "$what: the message" "$(grep -c -F -- "$message" "$work/log")" 1
  check "$what: nothing unpacked" "$(ls "$work/out/$what" 2>/dev/null | wc -l)" 0
done <<EOF_CASES
altered|$work/bad.tar.xz|MATNAT_QTCHARTS_SOURCE=$work/bad.tar.xz has sha256 $(sha256sum "$work/bad.tar.xz" | cut -d' ' -f1), not the expected $sum
missing|$work/none.tar.xz|MATNAT_QTCHARTS_SOURCE=$work/none.tar.xz: no such file
EOF_CASES

echo "unpack-source: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
