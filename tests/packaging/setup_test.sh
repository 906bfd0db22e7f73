#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/setup.sh against a fake dpkg-query and apt-get: a package whose
# triggers are pending counts as installed (no apt run at all); a missing one
# is installed with apt waiting for dpkg's lock; an update that finds the
# lists' lock held is tried again until the lock is free, and an update that
# fails otherwise stops the set-up with apt's message.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
suite=setup
source "$root/tests/e2e/harness.sh"
mkdir -p "$work/bin"
# The fake dpkg-query gives the package named in $work/package the status in
# $work/status, and every other one "install ok installed".
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
for last; do :; done
if [ "$last" = "$(cat "$FAKE_DIR/package")" ]; then cat "$FAKE_DIR/status"; else echo "install ok installed"; fi
FAKE
# The fake apt-get logs its arguments; `update` fails with the lists' lock
# message while $FAKE_DIR/lock-held counts down, or with another error if
# $FAKE_DIR/update-fails exists.
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "$*" >>"$FAKE_DIR/apt.log"
case " $* " in
  *" update "*)
    if [ -f "$FAKE_DIR/update-fails" ]; then echo "E: The repository is not signed." >&2; exit 100; fi
    held=$(cat "$FAKE_DIR/lock-held" 2>/dev/null || echo 0)
    if [ "$held" -gt 0 ]; then
      echo $((held - 1)) >"$FAKE_DIR/lock-held"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      exit 100
    fi ;;
esac
FAKE
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
chmod +x "$work/bin/"*
run_setup() { env PATH="$work/bin:$PATH" FAKE_DIR="$work" bash "$root/scripts/setup.sh" test >"$work/out" 2>&1; }

# nsis's status | the lists' lock held for N updates | update fails | want: exit status, apt calls
while IFS='|' read -r what status held fails want_status want_calls; do
  rm -f "$work/apt.log" "$work/update-fails"
  printf '%s\n' "$status" >"$work/status"
  printf nsis >"$work/package"
  echo "$held" >"$work/lock-held"
  [ "$fails" = yes ] && touch "$work/update-fails"
  run_setup
  got_status=$?
  calls=$( [ -f "$work/apt.log" ] && sed 's/ -qq//; s/ -y//; s/ --no-install-recommends//' "$work/apt.log" | tr '\n' ';' )
  check "$what: exit status" "$got_status" "$want_status"
  check "$what: apt calls" "$calls" "$want_calls"
done <<'CASES'
all installed|install ok installed|0|no|0|
triggers pending|install ok triggers-pending|0|no|0|
triggers awaited|install ok triggers-awaited|0|no|0|
half-configured|install ok half-configured|0|no|0|-o DPkg::Lock::Timeout=300 update;-o DPkg::Lock::Timeout=300 install nsis;
missing|unknown ok not-installed|0|no|0|-o DPkg::Lock::Timeout=300 update;-o DPkg::Lock::Timeout=300 install nsis;
lists' lock held twice|unknown ok not-installed|2|no|0|-o DPkg::Lock::Timeout=300 update;-o DPkg::Lock::Timeout=300 update;-o DPkg::Lock::Timeout=300 update;-o DPkg::Lock::Timeout=300 install nsis;
update fails otherwise|unknown ok not-installed|0|yes|1|-o DPkg::Lock::Timeout=300 update;
CASES
check "update fails otherwise: apt's message shown" "$(grep -c 'The repository is not signed' "$work/out")" 1
echo "setup: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
