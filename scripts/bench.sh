#!/usr/bin/env bash
# Builds and runs the benchmarks; figures go to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DGL7_BUILD_BENCH=ON
for b in build/bench/*_bench; do
  echo "== $b"
  "$b"
done
