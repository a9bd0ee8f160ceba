#!/usr/bin/env bash
# The Wine guard (scripts/wine-guard.sh) must refuse to start Wine wherever a
# serial device, /dev/ttyS0 first of all, is not covered by /dev/null, and
# start it once every one is. A stand-in takes Wine's place, so that even a
# faulty guard cannot start the real Wine here. Needs root (unshare -m).
#   tests/scripts/wine-guard-test.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/wine" <<EOF
#!/bin/sh
echo started >>"$work/started"
EOF
chmod +x "$work/wine"
export GL7_WINE="$work/wine" GL7_WINESERVER="$work/wine" GL7_GUARD="$root/scripts/wine-guard.sh"
export GL7_OUTER_MOUNT_NS
GL7_OUTER_MOUNT_NS=$(readlink /proc/self/ns/mnt)

# shellcheck source=../../scripts/wine-guard.sh
source "$GL7_GUARD"
first=$(wine_guard_devices | head -1)
failures=0

# expect NAME started|refused NAMESPACE SNIPPET: runs SNIPPET (with the guard
# sourced) in the machine's namespace (here) or a fresh one (own), and checks
# whether the stand-in was started.
expect() {
  local name=$1 outcome=$2 where=$3 snippet=$4 status=0 output
  rm -f "$work/started"
  local script="source \"\$GL7_GUARD\"; $snippet"
  if [ "$where" = own ]; then
    output=$(unshare -m -- bash -c "$script" 2>&1) || status=$?
  else
    output=$(bash -c "$script" 2>&1) || status=$?
  fi
  local started=refused
  [ -f "$work/started" ] && started=started
  if [ "$started" != "$outcome" ]; then
    echo "FAIL: $name: Wine $started (status $status): $output"
    failures=$((failures + 1))
  elif [ "$outcome" = refused ] && [ "$status" -ne 97 ]; then
    echo "FAIL: $name: refused with status $status instead of 97: $output"
    failures=$((failures + 1))
  else
    echo "ok: $name: Wine $started${output:+ (${output%%$'\n'*})}"
  fi
  return 0
}

expect "the machine's own namespace" refused here 'wine_run 10 wine'
expect "the machine's own namespace, after a try to cover" refused here \
  'wine_guard_cover; wine_run 10 wine'
expect "no namespace recorded" refused own 'unset GL7_OUTER_MOUNT_NS; wine_run 10 wine'
if [ -n "$first" ]; then
  expect "own namespace, nothing covered" refused own 'wine_run 10 wine'
  expect "own namespace, all covered but $first" refused own \
    "wine_guard_cover && umount $first && wine_run 10 wine"
  expect "the wineserver, $first not covered" refused own \
    "wine_guard_cover && umount $first && wine_server_start /dev/null"
else
  echo "no serial device here: the cases of an uncovered device cannot be shown"
fi
expect "own namespace, every device covered" started own 'wine_guard_cover && wine_run 10 wine'

# The covering never leaks into the machine's namespace.
if [ -n "$first" ] && [ "$(stat -L -c '%t:%T' "$first")" = "$(stat -L -c '%t:%T' /dev/null)" ]; then
  echo "FAIL: $first is covered outside the test's namespaces"
  failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
  echo "wine guard: $failures failure(s)"
  exit 1
fi
echo "wine guard: Wine starts only where every serial device is covered"
