#!/usr/bin/env bash
# Writes a message without hardware: two simulated devices, then the program.
#   COM1: a GL-7 controller in autonomous mode (ЛБ-5 link)
#   COM2: a GL-7 on an RS-485 bus at address E8h
# A sample sound file is made in the demo's folder and opened in the window;
# the flash images, the devices' logs and the program's own choices and
# journal go there too (the operator's own are left alone). The folder is
# removed when the program ends, unless
#   scripts/demo.sh --keep
# Only the two programs it starts are built.
set -euo pipefail
cd "$(dirname "$0")/.."

keep=no
case "${1:-}" in
  --keep) keep=yes ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--keep]" >&2; exit 64 ;;
esac

scripts/install-deps.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target gl7writer gl7sim

demo=$(mktemp -d /tmp/gl7demo-XXXXXX)
auto=
bus=
cleanup() {
  kill $auto $bus 2>/dev/null || true
  wait $auto $bus 2>/dev/null || true
  if [ "$keep" = yes ]; then
    echo "Kept: $demo"
  else
    rm -rf "$demo"
  fi
}
trap cleanup EXIT

# Starts a simulated device and returns once it says it is ready.
start_sim() {
  local port=$1
  shift
  build/sim/gl7sim --link "$demo/$port" --image "$demo/$port.image" \
    --log "$demo/$port.log.jsonl" "$@" >"$demo/$port.out" &
  local pid=$!
  for _ in $(seq 100); do
    grep -q ' ready' "$demo/$port.out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { echo "gl7sim on $port did not start" >&2; exit 1; }
    sleep 0.1
  done
  grep -q ' ready' "$demo/$port.out" || { echo "gl7sim on $port is not ready" >&2; exit 1; }
  echo "$pid"
}

export GL7_PORT_DIR="$demo"
# The choices (and with them the file dialog's folder) and the journal of
# the demo stay in its folder.
export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
auto=$(start_sim COM1)
bus=$(start_sim COM2 --mode rs485)
sox -n -r 11025 -c 1 -b 8 -e unsigned-integer "$demo/Пример.wav" synth 1.5 sine 300-900 vol 0.5

echo "Ports: COM1 (autonomous), COM2 (RS-485, E8h) in $demo"
echo "Sample sound file: $demo/Пример.wav"
echo "Flash images after a write: $demo/COM1.image, $demo/COM2.image"
build/gui/gl7writer "$demo/Пример.wav"
