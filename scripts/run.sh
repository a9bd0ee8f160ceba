#!/usr/bin/env bash
# Sets up the machine, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh
if [ -x build/gui/gl7writer ]; then
  exec build/gui/gl7writer "$@"
fi
# The windows are not built yet: show the command line tool's help.
exec build/cli/gl7tool --help
