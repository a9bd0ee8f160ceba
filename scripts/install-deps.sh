#!/usr/bin/env bash
# Makes a fresh Debian 12 machine ready to build, test and run the project.
# Installs only what is missing, and refreshes the package lists at most once.
# With package names as arguments it installs those instead (the Windows
# build's own list).
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # core tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # command-line parsing and JSON
  libcli11-dev nlohmann-json3-dev
  # sound conversion (decoders, resampler) and text to speech, with the tools
  # the conversion tests make their fixtures with
  libavformat-dev libavcodec-dev libavutil-dev libsoxr-dev libespeak-ng-dev espeak-ng ffmpeg
  # fuzzing
  clang libclang-rt-14-dev
  # the one formatting of the tree (checked by the test command)
  clang-format
  # sound fixtures made by real tools; strace to watch what the port scan opens
  sox sndfile-programs strace
  # the GUI, its Russian standard buttons and the sound preview
  qt6-base-dev qt6-multimedia-dev qt6-translations-l10n libgl-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # GUI screenshots
  xvfb xauth imagemagick openbox x11-utils
)
if [ $# -gt 0 ]; then
  packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
