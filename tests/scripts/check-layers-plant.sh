#!/usr/bin/env bash
# The layer check must catch an upward include: copy the tree's sources, plant
# one in the copy, and expect the check to fail on exactly that line.
set -euo pipefail
root="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for d in core sound serial device programming convert cli gui sim; do
  [ -d "$root/$d" ] && cp -r "$root/$d" "$work/"
done
"$root/scripts/check-layers.sh" "$work" >/dev/null || { echo "the clean copy already fails"; exit 1; }

echo '#include "programming/ProgrammingRuns.h"' >>"$work/device/DeviceLink.h"
if out=$("$root/scripts/check-layers.sh" "$work"); then
  echo "an upward include from device/ to programming/ passed the check"
  exit 1
fi
grep -q 'device/DeviceLink.h:.*may not include programming/ProgrammingRuns.h' <<<"$out" || {
  echo "unexpected report: $out"; exit 1; }

sed -i '$d' "$work/device/DeviceLink.h"
echo '#include "sound/CheckSoundFile.h"' >>"$work/serial/PortNames.h"   # a sibling layer
"$root/scripts/check-layers.sh" "$work" >/dev/null && { echo "a sibling include passed"; exit 1; }
echo "the check catches upward and sibling includes"
