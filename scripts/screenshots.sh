#!/usr/bin/env bash
# Takes the pictures in docs/ (and at twice the size in docs/scale-2/) on a
# virtual X server with a window manager, with gl7sim as the devices: each
# window cropped to its frame, in the order of a first write.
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
# One set of pictures at QT_SCALE_FACTOR `scale` into `folder`, on a screen
# of `size` (twice as large at scale 2, so every window fits on it).
shoot() {
  local scale=$1 folder=$2 size=$3
  local display=:97
  Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  wm=
  # The server is up when a client can talk to it.
  for _ in $(seq 100); do
    DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  # The window manager is up when it has said what it supports: Qt reads that
  # once, as it starts, and without frame extents it cannot crop to the frames.
  # On a server started right after another one's end it has been seen to
  # stay away: it is started again then.
  local framed=no
  for _ in 1 2 3; do
    DISPLAY="$display" openbox --config-file "$PWD/scripts/openbox/rc.xml" >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 50); do
      if DISPLAY="$display" xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_FRAME_EXTENTS'; then
        framed=yes
        break 2
      fi
      sleep 0.1
    done
    kill "$wm" 2>/dev/null || true
  done
  if [ "$framed" != yes ]; then
    echo "no window manager on $display" >&2
    kill "$xvfb" 2>/dev/null || true
    return 1
  fi
  mkdir -p "$folder"
  # Only its own pictures: the Windows ones are taken under Wine.
  rm -f "$folder"/[0-9]*.png
  local status=0
  DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
    timeout 400 "$build_dir/tests/gui/screenshots" "$folder" || status=$?
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$wm" "$xvfb" 2>/dev/null || true
  wm= xvfb=
  return "$status"
}

xvfb= wm=
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
# GL7_SCALES="2" makes only the larger set.
for scale in ${GL7_SCALES:-1 2}; do
  if [ "$scale" = 1 ]; then
    shoot 1 docs 1024x700
  else
    shoot "$scale" "docs/scale-$scale" "$((1024 * scale))x$((700 * scale))"
  fi
done
echo "pictures in docs/ (scale 1) and docs/scale-2/ (scale 2)"
