#!/usr/bin/env bash
# Takes the pictures in docs/ on a virtual X server with a window manager,
# with gl7sim as the device: each window cropped to its frame, in the order
# of a first write.
#
#   scripts/screenshots.sh [BUILD_DIR]
#
# Without BUILD_DIR the project is built into build/ first; with it, only the
# picture program is brought up to date in that (configured) build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ $# -ge 1 ]; then
  build_dir="$1"
  cmake --build "$build_dir" --target screenshots gl7sim
else
  build_dir=build
  scripts/build.sh
fi
display=:97
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
# The server is up when a client can talk to it.
for _ in $(seq 100); do
  DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY="$display" openbox --config-file "$PWD/scripts/openbox/rc.xml" >/dev/null 2>&1 &
wm=$!
# The window manager is up when it has said what it supports: Qt reads that
# once, as it starts, and without frame extents it cannot crop to the frames.
for _ in $(seq 100); do
  DISPLAY="$display" xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_FRAME_EXTENTS' && break
  sleep 0.1
done
mkdir -p docs
rm -f docs/*.png
DISPLAY="$display" QT_QPA_PLATFORM=xcb timeout 300 "$build_dir/tests/gui/screenshots" docs
echo "pictures in docs/"
