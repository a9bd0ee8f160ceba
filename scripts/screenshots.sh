#!/usr/bin/env bash
# Takes the pictures in docs/ on a virtual X server with a window manager,
# with gl7sim as the device.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
display=:97
Xvfb "$display" -screen 0 900x560x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$display" openbox --config-file "$PWD/scripts/openbox/rc.xml" >/dev/null 2>&1 &
wm=$!
sleep 1
mkdir -p docs
DISPLAY="$display" QT_QPA_PLATFORM=xcb build/tests/screenshots docs
echo "pictures in docs/"
