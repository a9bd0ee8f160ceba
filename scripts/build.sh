#!/usr/bin/env bash
# Configures and builds the project into build/ (Release with debug info).
# Warnings are errors under CI, or when GL7_WERROR=ON is set.
set -euo pipefail
cd "$(dirname "$0")/.."

werror="${GL7_WERROR:-OFF}"
if [ -n "${CI:-}" ]; then werror=ON; fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGL7_WERROR="$werror" "$@" >/dev/null
cmake --build build
