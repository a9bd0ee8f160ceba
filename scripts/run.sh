#!/usr/bin/env bash
# Sets up the machine, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh
if [ -x build/ui/gl7writer ]; then
  exec build/ui/gl7writer "$@"
fi
# The windows are not built yet: show the command line tool's help.
exec build/tools/gl7tool --help
