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
  -DGL7_BUILD_FUZZ=ON -DGL7_BUILD_TESTS=OFF -DGL7_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz

seeds=build-fuzz/seeds/check_sound_file
mkdir -p "$seeds" build-fuzz/corpus/check_sound_file
# An 8-bit mono header with 8 bytes of sound, and one with an 18-byte fmt and a fact chunk.
printf 'RIFF\x34\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x11\x2b\x00\x00\x11\x2b\x00\x00\x01\x00\x08\x00data\x08\x00\x00\x00\x80\x80\x80\x80\x80\x80\x80\x80' >"$seeds/minimal.wav"
printf 'RIFF\x36\x00\x00\x00WAVEfmt \x12\x00\x00\x00\x01\x00\x01\x00\x22\x56\x00\x00\x22\x56\x00\x00\x01\x00\x08\x00\x00\x00fact\x04\x00\x00\x00\x01\x02\x03\x04data\x00\x00\x00\x00' >"$seeds/fact.wav"

status=0
for target in check_sound_file_fuzz; do
  echo "fuzzing $target (${limit[*]})"
  log="build-fuzz/$target.log"
  if ! "build-fuzz/fuzz/$target" "${limit[@]}" -print_final_stats=1 \
      -artifact_prefix=build-fuzz/ build-fuzz/corpus/check_sound_file "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "FAILED: $target"
    status=1
    continue
  fi
  grep -E 'stat::number_of_executed_units|^Done' "$log"
done
exit $status
