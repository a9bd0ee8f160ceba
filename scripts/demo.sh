#!/usr/bin/env bash
# Writes a message without hardware: two simulated devices, then the program.
#   COM1: a GL-7 controller in autonomous mode (ЛБ-5 link)
#   COM2: a GL-7 on an RS-485 bus at address E8h
# A sample sound file is made in the same folder; the flash images and the
# devices' logs are kept there too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

demo=$(mktemp -d /tmp/gl7demo-XXXXXX)
export GL7_PORT_DIR="$demo"
build/sim/gl7sim --link "$demo/COM1" --image "$demo/COM1.image" --log "$demo/COM1.log.jsonl" >/dev/null &
auto=$!
build/sim/gl7sim --link "$demo/COM2" --mode rs485 --image "$demo/COM2.image" --log "$demo/COM2.log.jsonl" >/dev/null &
bus=$!
trap 'kill $auto $bus 2>/dev/null || true' EXIT
sox -n -r 11025 -c 1 -b 8 -e unsigned-integer "$demo/Пример.wav" synth 1.5 sine 300-900 vol 0.5
sleep 0.5

echo "Ports: COM1 (autonomous), COM2 (RS-485, E8h) in $demo"
echo "Sample sound file: $demo/Пример.wav"
echo "Flash images after a write: $demo/COM1.image, $demo/COM2.image"
build/gui/gl7writer
