#!/usr/bin/env bash
# Cross-builds gl7tool.exe and the portable tests for 64-bit Windows into
# build-windows/ with Debian's mingw-w64 compiler, and packs
# gl7tool-VERSION-windows-x86_64.zip (the program, its Windows notes, the
# licence), VERSION being the one `gl7tool.exe --version` prints.
# The windows (Qt), the conversions (FFmpeg, soxr and eSpeak NG exist in
# Debian for Linux only) and the simulated device (a Linux pseudo-terminal) are
# not built for Windows. Installs the cross compiler, Wine and googletest's source
# when they are missing.
#   scripts/build-windows.sh          (GL7_WERROR=ON or CI set: warnings are errors)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
triple=x86_64-w64-mingw32

# --- packages -----------------------------------------------------------------
packages=(
  cmake ninja-build
  # the cross compiler with std::thread (posix threads), and Wine to run its output
  g++-mingw-w64-x86-64-posix wine wine64
  # googletest's source (/usr/src/googletest), cross-built below
  googletest
  # header-only libraries the command line tool uses
  libcli11-dev nlohmann-json3-dev
)
"$root/scripts/install-deps.sh" "${packages[@]}"

toolchain=$root/cmake/mingw-w64.cmake
mkdir -p "$out"

# --- googletest, cross-built once per source version ---------------------------
gtest_prefix=$out/googletest
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if [ "$(cat "$gtest_prefix/source-version" 2>/dev/null)" != "$gtest_version" ]; then
  echo "Cross-building googletest $gtest_version"
  rm -rf "$out/googletest-build" "$gtest_prefix"
  cmake -S /usr/src/googletest -B "$out/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$out/googletest-build" -j2 >/dev/null
  cmake --install "$out/googletest-build" >/dev/null
  echo "$gtest_version" >"$gtest_prefix/source-version"
fi

# --- header-only libraries -----------------------------------------------------
# Debian's own package files, seen through a prefix that holds these two
# libraries and nothing else: their targets then point the cross compiler at
# this prefix's include/, never at the host's /usr/include with its Linux
# system headers.
headers=$out/header-only
mkdir -p "$headers/include" "$headers/share/cmake"
ln -sfn /usr/include/nlohmann "$headers/include/nlohmann"
ln -sfn /usr/include/CLI "$headers/include/CLI"
ln -sfn /usr/share/cmake/nlohmann_json "$headers/share/cmake/nlohmann_json"
ln -sfn /usr/share/cmake/CLI11 "$headers/share/cmake/CLI11"

# --- the project ---------------------------------------------------------------
werror="${GL7_WERROR:-OFF}"
if [ -n "${CI:-}" ]; then werror=ON; fi
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGL7_WERROR="$werror" -DGL7_BUILD_GUI=OFF \
  -DGL7_BUILD_CONVERT=OFF \
  -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
  -Dnlohmann_json_DIR="$headers/share/cmake/nlohmann_json" \
  -DCLI11_DIR="$headers/share/cmake/CLI11" >/dev/null
cmake --build "$out" -j2

# --- the release archive -------------------------------------------------------
stage=$out/package
rm -rf "$stage"
mkdir -p "$stage"
"$triple-strip" -o "$stage/gl7tool.exe" "$out/cli/gl7tool.exe"
# The README's Windows section, with Windows line ends for Notepad.
awk '/^## Windows/ { on = 1; print; next } on && /^## / { exit } on { print }' README.md |
  sed 's/$/\r/' >"$stage/README-windows.txt"
if [ -f LICENSE ]; then
  sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
fi
# The version the build put into the program, so the archive and the program
# cannot name different ones.
version=$(sed -n 's/^#define GL7_VERSION "\(.*\)"$/\1/p' "$out/generated/gl7version.h")
if [ -z "$version" ]; then
  echo "build-windows.sh: no version in $out/generated/gl7version.h" >&2
  exit 1
fi
printf 'gl7tool %s\r\n' "$version" >"$stage/VERSION.txt"
zip=$out/gl7tool-$version-windows-x86_64.zip
rm -f "$out"/gl7tool-*windows-x86_64.zip
(cd "$stage" && cmake -E tar cf "$zip" --format=zip -- *)
echo "Built $zip"
