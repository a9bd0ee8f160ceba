#!/usr/bin/env bash
# Cross-builds the Windows programs and the portable tests into build-windows/
# with Debian's mingw-w64 compiler.
#
# With the Windows libraries built (scripts/build-windows-deps.sh: static Qt,
# FFmpeg, libsoxr, eSpeak NG from Debian's sources, kept in a cache outside
# the tree), it builds the whole program, gl7writer.exe with its windows and
# gl7tool.exe with convert and say, and packs
# build-windows/gl7writer-windows-x86_64.zip: the two programs, eSpeak NG's
# voice data, README-windows.txt, VERSION.txt, LICENSE.txt and the
# third-party licences with where their sources are.
# Without them it builds gl7tool.exe without convert and say, packs
# build-windows/gl7tool-VERSION-windows-x86_64.zip, and says how to get the
# rest. VERSION is the one `gl7tool.exe --version` prints.
# Installs the cross compiler, Wine and googletest's source when missing.
#   scripts/build-windows.sh           (GL7_WERROR=ON or CI set: warnings are errors)
#   scripts/build-windows.sh --deps    build the Windows libraries first when
#                                      they are missing (about 40 minutes of CPU)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
triple=x86_64-w64-mingw32
build_deps=false
case "${1:-}" in
  --deps) build_deps=true ;;
  "") ;;
  *) echo "usage: scripts/build-windows.sh [--deps]" >&2; exit 64 ;;
esac

# --- packages -----------------------------------------------------------------
packages=(
  cmake ninja-build
  # the cross compiler with std::thread (posix threads), and Wine to run its output
  g++-mingw-w64-x86-64-posix wine wine64
  # googletest's source (/usr/src/googletest), cross-built below
  googletest
  # header-only libraries the command line tool uses
  libcli11-dev nlohmann-json3-dev
  # the window program's icon, drawn from the package's SVG; pkg-config finds
  # the conversion libraries; the Russian Qt texts gl7writer.exe takes in
  librsvg2-bin icoutils pkg-config qt6-translations-l10n
  # the tests of the windows under Wine: a virtual X server, a window manager,
  # finding windows and taking pictures; the recordings for the conversion
  xvfb openbox x11-utils xdotool imagemagick ffmpeg espeak-ng python3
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

# --- the Windows libraries -------------------------------------------------------
if $build_deps; then
  "$root/scripts/build-windows-deps.sh" || true
fi
declare -A deps=()
while read -r package prefix; do
  [ -n "$package" ] && deps[$package]=$prefix
done <<<"$("$root/scripts/build-windows-deps.sh" --where || true)"
# What can be built: everything (whole), gl7tool.exe with the conversion
# (convert), or gl7tool.exe alone (tool-only).
kind=tool-only
project_options=(-DGL7_BUILD_GUI=OFF -DGL7_BUILD_CONVERT=OFF)
if [ -n "${deps[ffmpeg]:-}" ] && [ -n "${deps[libsoxr]:-}" ]; then
  kind=convert
  prefixes="${deps[ffmpeg]};${deps[libsoxr]}"
  pkgconfig="${deps[ffmpeg]}/lib/pkgconfig:${deps[libsoxr]}/lib/pkgconfig"
  speech=OFF
  if [ -n "${deps[espeak-ng]:-}" ]; then
    prefixes+=";${deps[espeak-ng]}"
    pkgconfig+=":${deps[espeak-ng]}/lib/pkgconfig"
    speech=ON
  else
    echo "build-windows: no eSpeak NG built for Windows (scripts/build-windows-deps.sh espeak-ng): gl7tool.exe is built without say"
  fi
  gui=OFF
  if [ -n "${deps[qt6-base]:-}" ]; then
    kind=whole
    gui=ON
    prefixes+=";${deps[qt6-base]}"
  fi
  # pkg-config sees the Windows libraries only, and their static link lines.
  export PKG_CONFIG_LIBDIR=$pkgconfig
  unset PKG_CONFIG_PATH
  project_options=(-DGL7_BUILD_GUI="$gui" -DGL7_BUILD_CONVERT=ON -DGL7_BUILD_SPEECH="$speech"
    -DGL7_WINDOWS_DEPS="$prefixes" -DCMAKE_PREFIX_PATH="$prefixes" -DPKG_CONFIG_ARGN=--static
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
fi
if [ $kind != whole ]; then
  cat <<TEXT
build-windows: the Windows libraries are not all built on this machine (built: ${!deps[*]}),
so gl7writer.exe is not built$([ $kind = convert ] || echo ", and gl7tool.exe has no convert and say").
Build them once with scripts/build-windows-deps.sh (about 40 minutes of CPU), then run
scripts/build-windows.sh again.
TEXT
fi

# --- the project ---------------------------------------------------------------
rm -f "$out/build-kind"
# CMake keeps what pkg-config and find_package found: libraries built anew
# (another version or recipe) sit in other folders, so it must look again.
if [ "$(cat "$out/deps-prefixes" 2>/dev/null)" != "${prefixes:-}" ]; then
  rm -f "$out/CMakeCache.txt"
fi
mkdir -p "$out"
echo "${prefixes:-}" >"$out/deps-prefixes"
werror="${GL7_WERROR:-OFF}"
if [ -n "${CI:-}" ]; then werror=ON; fi
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGL7_WERROR="$werror" "${project_options[@]}" \
  -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
  -Dnlohmann_json_DIR="$headers/share/cmake/nlohmann_json" \
  -DCLI11_DIR="$headers/share/cmake/CLI11" >/dev/null
nice -n 19 cmake --build "$out" -j2

# --- the release archive -------------------------------------------------------
stage=$out/package
rm -rf "$stage"
mkdir -p "$stage"
"$triple-strip" -o "$stage/gl7tool.exe" "$out/cli/gl7tool.exe"
# The README's Windows section, with Windows line ends for Notepad.
awk '/^## Windows/ { on = 1; print; next } on && /^##+ Building/ { exit } on && /^## / { exit }
  on { print }' README.md |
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
rm -f "$out"/gl7tool-*windows-x86_64.zip "$out"/gl7writer-windows-x86_64.zip
# What scripts/test-windows.sh can test.
echo $kind >"$out/build-kind"
if [ $kind != whole ]; then
  printf 'gl7tool %s\r\n' "$version" >"$stage/VERSION.txt"
  zip=$out/gl7tool-$version-windows-x86_64.zip
  (cd "$stage" && cmake -E tar cf "$zip" --format=zip -- *)
  echo "Built $zip"
  exit 0
fi

"$triple-strip" -o "$stage/gl7writer.exe" "$out/gui/gl7writer.exe"
printf 'gl7writer %s\r\n' "$version" >"$stage/VERSION.txt"
if [ -n "${deps[espeak-ng]:-}" ]; then
  # The voice data, the same on both systems: the phonemes, the voices, and
  # the Russian and English dictionaries. gl7tool.exe looks for it beside
  # itself.
  data=/usr/lib/x86_64-linux-gnu/espeak-ng-data
  mkdir -p "$stage/espeak-ng-data"
  cp -r "$data"/{phondata,phondata-manifest,phonindex,phontab,intonations,lang,voices} \
    "$data"/{ru,en}_dict "$stage/espeak-ng-data/"
fi
# Third-party licences: each library's licence and Debian's copyright file,
# and where the corresponding sources are.
mkdir -p "$stage/licences"
for package in "${!deps[@]}"; do
  for f in "${deps[$package]}"/licences/*; do
    sed 's/$/\r/' "$f" >"$stage/licences/$(basename "$f" .txt).txt"
  done
done
{
  echo "gl7writer.exe and gl7tool.exe $version are free software under the GNU General"
  echo "Public License, version 3 or later (LICENSE.txt). Their source is the gl7writer"
  echo "project's source tree at this version."
  echo
  echo "They are linked statically with the libraries below, each built unchanged from"
  echo "Debian 12's source package of the version named (the package's own patches"
  echo "applied), with mingw-w64 and the recipe in the project's"
  echo "scripts/windows-deps/. The sources are at https://deb.debian.org/debian/pool/main/"
  echo "(and https://snapshot.debian.org/ for older versions), for example"
  echo "\`apt-get source qt6-base=VERSION\` on Debian."
  echo
  for package in qt6-base ffmpeg libsoxr espeak-ng; do
    [ -n "${deps[$package]:-}" ] || continue
    case $package in
      qt6-base) what="Qt (Core, Gui, Widgets): LGPL-3.0 (licences/qt-LGPL-3.0-only.txt)" ;;
      ffmpeg) what="FFmpeg (libavformat, libavcodec, libavutil; decoders only): LGPL-2.1 or later" ;;
      libsoxr) what="libsoxr: LGPL-2.1 or later" ;;
      espeak-ng) what="eSpeak NG and its voice data: GPL-3.0 or later" ;;
    esac
    echo "- $what"
    echo "  Debian source package $package $(cat "${deps[$package]}/source-version")"
    echo "  (copyright: licences/$package-debian-copyright.txt)"
  done
  echo
  echo "Under the LGPL you may relink the programs with changed versions of these"
  echo "libraries: build them with the recipes named above and the programs with"
  echo "scripts/build-windows.sh from the project's source."
} | sed 's/$/\r/' >"$stage/SOURCES.txt"
zip=$out/gl7writer-windows-x86_64.zip
(cd "$stage" && cmake -E tar cf "$zip" --format=zip -- *)
echo "Built $zip ($(du -h "$zip" | cut -f1))"
