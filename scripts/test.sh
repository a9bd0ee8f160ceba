#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh
# The fuzz targets build with clang; a short run keeps them honest.
scripts/fuzz.sh --smoke
# gl7tool.exe and the portable tests, cross-built and run under Wine (a few
# minutes); their result counts once the Linux suite below has run. The
# conversions and the windows are built and tested only where
# scripts/build-windows-deps.sh has built their libraries (about 40 minutes,
# never started from here); otherwise the output says they were not tested.
windows_status=0
{ scripts/build-windows.sh && scripts/test-windows.sh --conversions --windows build; } ||
  windows_status=$?
# The Debian package: a Release build of its own (no tests), installed with
# apt, its programs run, then purged (needs root, as under CI).
package_status=0
tests/scripts/package-test.sh || package_status=$?
(cd build && ctest --output-on-failure --timeout 600 -j "$(nproc)")
[ "$windows_status" -eq 0 ] || exit "$windows_status"
exit "$package_status"
