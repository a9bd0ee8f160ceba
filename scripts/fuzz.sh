#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build-fuzz/ and runs them.
#   scripts/fuzz.sh            run each target for GL7_FUZZ_SECONDS (default 60) seconds
#   scripts/fuzz.sh --smoke    a short run of each target, for the test command
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${GL7_FUZZ_SECONDS:-60}"
limit=(-max_total_time="$seconds")
if [ "${1:-}" = "--smoke" ]; then
  limit=(-runs=20000)
fi

CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGL7_BUILD_FUZZ=ON -DGL7_BUILD_TESTS=OFF -DGL7_BUILD_BENCH=OFF -DGL7_BUILD_GUI=OFF >/dev/null
cmake --build build-fuzz --target check_sound_file_fuzz device_link_fuzz

# --- seeds ---------------------------------------------------------------------
seeds=build-fuzz/seeds
mkdir -p "$seeds/check_sound_file" "$seeds/device_link"
# An 8-bit mono header with 8 bytes of sound, and one with an 18-byte fmt and a fact chunk.
printf 'RIFF\x34\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x11\x2b\x00\x00\x11\x2b\x00\x00\x01\x00\x08\x00data\x08\x00\x00\x00\x80\x80\x80\x80\x80\x80\x80\x80' >"$seeds/check_sound_file/minimal.wav"
printf 'RIFF\x36\x00\x00\x00WAVEfmt \x12\x00\x00\x00\x01\x00\x01\x00\x22\x56\x00\x00\x22\x56\x00\x00\x01\x00\x08\x00\x00\x00fact\x04\x00\x00\x00\x01\x02\x03\x04data\x00\x00\x00\x00' >"$seeds/check_sound_file/fact.wav"

# The device link: an 8-byte header (operation, flags, reads before "Выйти",
# failing read, failures, length), then records (gap ms, length, bytes).
idle='\x01\x05\xd3\x02\x00\x00\xd5'
ack='\x01\x05\xd3\x02\x80\x00\x55'
acks=$ack$ack$ack$ack$ack$ack$ack$ack
# EnterProg: idle frames, then acknowledge frames with gaps.
printf "\x04\x00\x00\x04\x00\x00\x00\x00$idle$idle$idle\x0a\x05\xd3\x02\x80\x00\x55\x14\x05\xd3\x02\x80\x00\x55" >"$seeds/device_link/enter.bin"
# ChangeSpeed to 62500: an acknowledge frame, then the answer.
printf "\x07\x08\x00\x04\x00\x00\x00\x00$ack\x0a\x06\xd3\x03\x9c\x6a\x18\xf4$acks" >"$seeds/device_link/speed.bin"
# WriteBlock: the bus answer.
printf "\x08\x00\x00\x04\x00\x00\x00\x00\x05\x0a\xe8\x07\xff\x00\x00\x00\x00\x00\x01\x00" >"$seeds/device_link/bus.bin"
# ExitProgLb5: acknowledge frames, then idle ones, a read failing in between.
printf "\x06\x00\x00\x04\x20\x00\x01\x00$acks$idle$idle$idle" >"$seeds/device_link/exit.bin"
# The autonomous run with a speed change, and the RS-485 run, on chip 4.
printf "\x0a\x38\x00\x10\x00\x00\x00\x05$acks$acks$acks$acks" >"$seeds/device_link/auto-run.bin"
printf "\x0b\x30\x00\x10\x00\x00\x00\x05\x05\x0a\xe8\x07\xff\x00\x00\x00\x03\x00\x01\x00\x6e\x0a\xe8\x07\xff\x00\x80\x00\x03\x00\x01\x00" >"$seeds/device_link/bus-run.bin"

status=0
for target in check_sound_file device_link; do
  echo "fuzzing ${target}_fuzz (${limit[*]})"
  log="build-fuzz/${target}_fuzz.log"
  mkdir -p "build-fuzz/corpus/$target"
  if ! "build-fuzz/fuzz/${target}_fuzz" "${limit[@]}" -print_final_stats=1 \
      -artifact_prefix=build-fuzz/ "build-fuzz/corpus/$target" "$seeds/$target" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "FAILED: ${target}_fuzz"
    status=1
    continue
  fi
  grep -E 'stat::number_of_executed_units|^Done' "$log"
done
exit $status
