#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh
# The fuzz targets build with clang; a short run keeps them honest.
scripts/fuzz.sh --smoke
(cd build && ctest --output-on-failure --timeout 600 -j "$(nproc)")
