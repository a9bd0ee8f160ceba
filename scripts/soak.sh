#!/usr/bin/env bash
# The soak: N whole writes per mode through gl7sim with the host's purges
# delayed at random (strace) and the CPU loaded; reports done / wrong image /
# cancelled / error / hung for each mode. Not part of the test command: 200
# runs per mode take about an hour.
#   scripts/soak.sh [N]                  200 runs per mode, two busy loops beside
#   scripts/soak.sh N --mode rs485       further options go to the soak program
# GL7_BUILD_DIR names the build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200}"
shift || true
dir="${GL7_BUILD_DIR:-build}"
scripts/install-deps.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGL7_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target soak gl7sim gl7tool
exec "$dir/bench/soak" --runs "$runs" --load "$@"
