#!/usr/bin/env bash
# The Debian package as a user meets it: builds it (scripts/package.sh),
# installs it with apt, runs the installed programs (versions, a check, the
# manual page, Tab completion, the window under Xvfb with a file given on its
# command line), then purges it and finds none of its files left.
# Needs root or sudo: it installs into the system. Every program it starts
# runs under a hard time limit.
#   tests/scripts/package-test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! sudo -n true 2>/dev/null; then
    echo "package-test: SKIPPED, installing a package needs root or sudo" >&2
    exit 0
  fi
  sudo="sudo -n"
fi
if dpkg-query -W -f='${Status}' gl7writer 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-test: SKIPPED, gl7writer is installed here; the test would remove it" >&2
  exit 0
fi
scripts/install-deps.sh xvfb xauth x11-utils xdotool man-db bash-completion sox

# Its output shows: a build or lintian failure is read here.
scripts/package.sh
debs=(build-package/gl7writer_*_amd64.deb)
deb=$root/${debs[0]}
[ ${#debs[@]} -eq 1 ] && [ -f "$deb" ] || { echo "package-test: no single package in build-package/" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
echo "package-test: $deb ($version)"

work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
  # Whatever failed, the machine is left without the package.
  if dpkg-query -W -f='${Status}' gl7writer 2>/dev/null | grep -q 'installed'; then
    DEBIAN_FRONTEND=noninteractive $sudo timeout 300 apt-get purge -y -qq gl7writer >/dev/null || true
  fi
}
trap cleanup EXIT

fail() {
  echo "package-test: FAILED: $*" >&2
  exit 1
}

# apt needs the path to name a file, not a package.
DEBIAN_FRONTEND=noninteractive $sudo timeout 600 apt-get install -y -qq --no-install-recommends "$deb" >/dev/null

# --- the installed programs ------------------------------------------------------
for program in gl7tool gl7sim gl7writer; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  said=$(timeout 30 "/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$said" = "$program $version" ] || fail "$program --version says '$said', the package is $version"
done

# A message the device plays: 8-bit unsigned mono PCM at 11025 Hz, one second.
sample="$work/Проба 1.wav"
sox -n -r 11025 -c 1 -b 8 -e unsigned-integer "$sample" synth 1 sine 440 vol 0.5
timeout 30 /usr/bin/gl7tool check "$sample" >"$work/check.txt" ||
  fail "gl7tool check refused the sample: $(cat "$work/check.txt")"
printf 'RIFF\0\0\0\0' >"$work/broken.wav"
status=0
timeout 30 /usr/bin/gl7tool check "$work/broken.wav" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || [ "$status" = 2 ] || fail "gl7tool check on a broken file exits $status"

for program in gl7tool gl7writer gl7sim; do
  page=$(timeout 30 man -w "$program") || fail "man -w $program finds no page"
  [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program is $page"
done
# The page has every command and the environment variable.
page_text=$(timeout 30 man -P cat gl7tool 2>/dev/null)
for word in check ports write convert say GL7_PORT_DIR --speed --keep-converted "EXIT STATUS"; do
  grep -q -- "$word" <<<"$page_text" || fail "the gl7tool page does not mention $word"
done

# Tab completion from the installed files, on ports made for it.
mkdir "$work/ports"
ln -s /dev/null "$work/ports/COM3"
ln -s /dev/null "$work/ports/COM12"
complete_words() {
  GL7_PORT_DIR="$work/ports" timeout 30 bash -c '
    source /usr/share/bash-completion/bash_completion
    source /usr/share/bash-completion/completions/gl7tool
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _gl7tool gl7tool "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$@"
}
expect_completion() {
  local expected=$1
  shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$expected" ] || fail "completing '$*' gives '$got', not '$expected'"
}
expect_completion "check convert ports say write " gl7tool ""
expect_completion "auto rs485 " gl7tool write --mode ""
expect_completion "1 2 3 4 " gl7tool write --chip ""
expect_completion "E8 E9 e8 e9 " gl7tool write --bus ""
expect_completion "10417 125000 14400 19200 250000 38400 500000 62500 " gl7tool write --speed ""
expect_completion "10417 " gl7tool write --speed 1041
expect_completion "11025 22050 " gl7tool convert --rate ""
expect_completion "COM12 COM3 " gl7tool write --port ""
expect_completion "--keep-converted " gl7tool write --keep-
expect_completion "--keep-silence " gl7tool say --keep-

# --- the window ------------------------------------------------------------------
# A display of its own (the first free one), a home of its own, and no ports.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start"
  sleep 0.1
done
display=":$(head -n 1 "$work/display")"
[ "$display" != ":" ] || fail "Xvfb gave no display"
mkdir -p "$work/home" "$work/no-ports"
# A file given on the command line is opened as "Выбрать файл..." opens it:
# the window's title becomes its path.
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  GL7_PORT_DIR="$work/no-ports" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  timeout 120 /usr/bin/gl7writer "$sample" >"$work/gl7writer.log" 2>&1 &
app=$!
DISPLAY="$display" timeout 60 xdotool search --sync --onlyvisible --name "Проба 1\.wav" >/dev/null ||
  fail "no gl7writer window titled with the sample appeared: $(cat "$work/gl7writer.log")"
kill "$app"
wait "$app" 2>/dev/null || true
app=""

# --- removed without a trace -----------------------------------------------------
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
[ -n "$files" ] || fail "the package lists no files"
DEBIAN_FRONTEND=noninteractive $sudo timeout 300 apt-get purge -y -qq gl7writer >/dev/null
if dpkg-query -W -f='${Status}' gl7writer 2>/dev/null | grep -q 'installed'; then
  fail "gl7writer is still installed after the purge"
fi
while IFS= read -r file; do
  [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file is left after the purge"
done <<<"$files"
for dir in /usr/share/doc/gl7writer; do
  [ ! -e "$dir" ] || fail "$dir is left after the purge"
done
echo "package-test: installed, ran and removed $deb"
