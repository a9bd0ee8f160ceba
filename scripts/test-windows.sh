#!/usr/bin/env bash
# Tests the Windows build (scripts/build-windows.sh) under Wine; scripts/test.sh
# calls it after the Linux tests.
#   1. The Wine guard's own test: Wine is refused wherever /dev/ttyS0 (the
#      system console on these machines) is not covered.
#   2. In a mount namespace of its own with every serial device covered by
#      /dev/null (checked before each start of Wine): a Wine prefix under
#      build-windows/, one persistent wineserver, each portable test
#      executable once.
#   3. gl7tool.exe end to end against the Linux gl7sim on a pty linked as the
#      prefix's com5: writes in both modes, a device that vanishes, a cancel,
#      and check's output and exit codes against the Linux gl7tool.
#   4. With --conversions, where build-windows.sh built them: gl7tool.exe
#      convert, say and write --convert on the recordings of the Linux
#      conversion tests, against the Linux tool's output.
#   5. With --windows, where build-windows.sh built gl7writer.exe, on a
#      virtual X server with Windows' own window system: every text whole,
#      gl7writer.exe's start, and a write through the windows into gl7sim.
# What was not built is said to be untested, with how to build it.
# Every Wine run and every gl7sim has a time limit. Needs root (unshare -m).
#   scripts/test-windows.sh [--conversions] [--windows] [LINUX_BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win=$root/build-windows
test_conversions=false
test_windows=false
linux_dir=build
for argument in "$@"; do
  case $argument in
    --conversions) test_conversions=true ;;
    --windows) test_windows=true ;;
    -*) echo "usage: scripts/test-windows.sh [--conversions] [--windows] [LINUX_BUILD_DIR]" >&2; exit 64 ;;
    *) linux_dir=$argument ;;
  esac
done
linux=$(cd "$linux_dir" && pwd)
# shellcheck source=wine-guard.sh
source scripts/wine-guard.sh

if ! wine_guard_in_own_namespace; then
  if [ "$(id -u)" -ne 0 ]; then
    # A mount namespace of its own and the covering need root.
    if command -v sudo >/dev/null; then exec sudo -- "$0" "$@"; fi
    echo "test-windows: needs root for a mount namespace of its own (unshare -m)" >&2
    exit 1
  fi
  for f in "$win/cli/gl7tool.exe" "$linux/cli/gl7tool" "$linux/sim/gl7sim"; do
    [ -x "$f" ] || { echo "test-windows: $f is missing (build first)" >&2; exit 1; }
  done
  command -v wine >/dev/null || { echo "test-windows: no Wine (scripts/build-windows.sh installs it)" >&2; exit 1; }
  tests/scripts/wine-guard-test.sh "$root"
  GL7_OUTER_MOUNT_NS=$(readlink /proc/self/ns/mnt)
  export GL7_OUTER_MOUNT_NS
  # A PID namespace too: whatever Wine leaves running ends with this script.
  exec timeout -k 10 1800 unshare --mount --pid --fork --mount-proc -- "$0" "$@"
fi

# --- inside the namespace --------------------------------------------------------
wine_guard_cover
wine_guard_check
echo "wine guard: $(wine_guard_devices | tr '\n' ' ')covered by /dev/null"

export WINEPREFIX=$win/wine-prefix
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs, no desktop.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine reads the command line's bytes in the locale's character set (a
# Cyrillic file name needs UTF-8), and both programs give the C library's
# English error texts.
export LC_ALL=C.UTF-8

work=$win/wine-tests
rm -rf "$work"
mkdir -p "$work" "$WINEPREFIX"
failures=0
sim_pid=""

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

stop_all() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null
  timeout -k 5 30 wineserver -k 2>/dev/null || true
}
trap stop_all EXIT

seconds_since() {
  echo "$(($(date +%s%N) / 1000000 - $1))" | awk '{ printf "%.1f", $1 / 1000 }'
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# --- the prefix and its server ---------------------------------------------------
started=$(now_ms)
wine_server_start "$work/wineserver.log"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine_run 300 wine wineboot --init >"$work/wineboot.log" 2>&1 || {
    cat "$work/wineboot.log"
    exit 1
  }
fi
# With the null graphics driver Wine starts no desktop for a console program.
wine_run 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
echo "prefix and wineserver ready in $(seconds_since "$started") s"

# --- the portable tests ----------------------------------------------------------
for exe in "$win"/tests/*_tests.exe; do
  name=$(basename "$exe" .exe)
  started=$(now_ms)
  if wine_run 300 wine "$exe" --gtest_brief=1 >"$work/$name.log" 2>&1; then
    echo "ok: $name under Wine ($(grep -o '[0-9]* tests\? from' "$work/$name.log" | head -1 |
      cut -d' ' -f1) tests, $(seconds_since "$started") s)"
  else
    tail -40 "$work/$name.log"
    fail "$name under Wine"
  fi
done

# --- end to end ------------------------------------------------------------------
tool=$win/cli/gl7tool.exe
files=$work/files
mkdir -p "$files"

# Little-endian fields as printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { printf '%s%s' "$(le16 $(($1 & 65535)))" "$(le16 $(($1 >> 16)))"; }
# make_wav FILE BITS BYTES: a mono PCM file at 11025 Hz whose sound bytes run
# through every byte value.
make_wav() {
  local file=$1 bits=$2 bytes=$3 align=$(($2 / 8)) i escape samples=""
  for ((i = 0; i < bytes; i++)); do
    printf -v escape '\\x%02x' $(((i * 31 + 7) & 255))
    samples+=$escape
  done
  {
    printf 'RIFF'
    printf "$(le32 $((36 + bytes)))"
    printf 'WAVEfmt '
    printf "$(le32 16)$(le16 1)$(le16 1)$(le32 11025)$(le32 $((11025 * align)))$(le16 "$align")"
    printf "$(le16 "$bits")"
    printf 'data'
    printf "$(le32 "$bytes")"
    printf "$samples"
  } >"$file"
}
sound="Речь 1.wav"
make_wav "$files/$sound" 8 600 # 644 bytes: five whole blocks and part of a sixth
make_wav "$files/16bit.wav" 16 600
: >"$files/empty.wav"

# The flash image a write from START leaves: the file there, 0xFF elsewhere
# (the last block is padded with 0xFF).
expected_image() {
  local file=$1 start=$2 size
  size=$(stat -c %s "$file")
  head -c "$start" /dev/zero | tr '\0' '\377'
  cat "$file"
  head -c $((262144 - start - size)) /dev/zero | tr '\0' '\377'
}

# sim_start NAME LINK OPTIONS...: gl7sim under a time limit, waited for until
# it has made its pty and link.
sim_start() {
  local name=$1 link=$2
  shift 2
  timeout -k 5 120 "$linux/sim/gl7sim" --link "$link" --image "$work/$name.image" \
    --log "$work/$name.log.jsonl" "$@" >"$work/$name.sim.out" 2>&1 &
  sim_pid=$!
  local i
  for ((i = 0; i < 200; i++)); do
    grep -q ' ready$' "$work/$name.sim.out" 2>/dev/null && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.025
  done
  cat "$work/$name.sim.out"
  fail "$name: gl7sim did not get ready"
  return 1
}
sim_stop() {
  [ -n "$sim_pid" ] || return 0
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
}

# Wine 8.0 takes 10417 baud in SetCommState but leaves the line at 38400, and
# refuses to describe a line at a speed that has no name (10417 has none).
# So the simulated device starts at 38400, the speed the host's line really
# has after it asked for 10417; every other speed of these runs is standard
# and set exactly.
com5=$WINEPREFIX/dosdevices/com5
wine_sim_start() { sim_start "$1" "$com5" --start-speed 38400 "${@:2}"; }

# The result and device_left of a write's last JSON line, as "RESULT LEFT"
# (the line's other fields and their order are not looked at).
result_of() {
  tail -1 "$1" | tr -d '\r' | python3 -c '
import json, sys
try:
    line = json.loads(sys.stdin.read())
    print(line.get("result"), json.dumps(line.get("device_left")))
except ValueError:
    print("none")'
}

# write_case NAME START SIM_OPTIONS -- TOOL_OPTIONS
write_case() {
  local name=$1 start=$2
  shift 2
  local sim_options=()
  while [ "$1" != -- ]; do sim_options+=("$1"); shift; done
  shift
  wine_sim_start "$name" "${sim_options[@]}" || return 0
  local began status=0
  began=$(now_ms)
  (cd "$files" && wine_run 120 wine "$tool" write --json --port COM5 "$@" "$sound") \
    >"$work/$name.out" 2>&1 || status=$?
  local took
  took=$(seconds_since "$began")
  sim_stop
  # Whether the controller left programming mode: null on the RS-485 bus.
  local left=true
  [[ " $* " == *" rs485 "* ]] && left=null
  if [ $status -ne 0 ] || [ "$(result_of "$work/$name.out")" != "done $left" ]; then
    cat "$work/$name.out"
    fail "$name: exit $status"
  elif ! cmp -s "$work/$name.image" <(expected_image "$files/$sound" "$start"); then
    fail "$name: the flash image is not the file at $start"
  else
    echo "ok: $name: flash image equals the file ($took s)"
  fi
}

write_case "write, autonomous, 500000 baud" 0 -- --speed 500000
blocks=$(grep -c '"kind":"block"' "$work/write, autonomous, 500000 baud.log.jsonl" || true)
fast=$(grep '"kind":"block"' "$work/write, autonomous, 500000 baud.log.jsonl" |
  grep -c '"host_baud":500000,"device_baud":500000' || true)
if [ "$blocks" -lt 6 ] || [ "$fast" -ne "$blocks" ]; then
  fail "autonomous: $fast of $blocks blocks went at 500000 baud on both ends"
fi
write_case "write, RS-485 at E9, chip 2" 65536 --mode rs485 --bus E9 -- \
  --mode rs485 --bus E9 --chip 2

# A device that vanishes after two blocks: the same error and exit code as on
# Linux (where the pty lives in a GL7_PORT_DIR), not a hang.
mkdir -p "$work/linux-ports"
sim_start "vanish on Linux" "$work/linux-ports/COM5" --vanish-after 2 || true
status=0
(cd "$files" && GL7_PORT_DIR=$work/linux-ports timeout -k 5 120 "$linux/cli/gl7tool" write \
  --json --port COM5 "$sound") >"$work/vanish-linux.out" 2>&1 || status=$?
sim_stop
# The error's second line is the system's own reason for the lost port, in
# its own words (Linux "Input/output error.", Windows "Not ready."): the
# message is compared without it, and the Windows one must have it too.
without_reason() { sed 's/\\r\\n[^"]*//'; }
linux_vanish="$status $(grep '^{"error"' "$work/vanish-linux.out" | without_reason || true)"
wine_sim_start "vanish under Wine" --vanish-after 2 || true
status=0
began=$(now_ms)
(cd "$files" && wine_run 120 wine "$tool" write --json --port COM5 "$sound") \
  >"$work/vanish-wine.out" 2>&1 || status=$?
took=$(seconds_since "$began")
sim_stop
wine_vanish="$status $(grep '^{"error"' "$work/vanish-wine.out" | tr -d '\r' | without_reason || true)"
if [ "$status" -ne 2 ] || [ "$wine_vanish" != "$linux_vanish" ] ||
  ! grep -q 'Связь с портом потеряна' "$work/vanish-wine.out"; then
  cat "$work/vanish-wine.out"
  fail "vanished device: Wine gave '$wine_vanish', Linux '$linux_vanish'"
else
  echo "ok: a vanished device ends with exit 2 and $(cut -d' ' -f2- <<<"$wine_vanish") ($took s)"
fi

# A port that does not exist: the cause is told.
status=0
wine_run 60 wine "$tool" write --json --port COM7 "$files/$sound" >"$work/noport.out" 2>&1 ||
  status=$?
if [ $status -ne 2 ] || ! grep -q '"cause":"no_such_port"' "$work/noport.out"; then
  cat "$work/noport.out"
  fail "missing port: exit $status"
else
  echo "ok: a missing port ends with exit 2 and its cause"
fi

# Ctrl-C while blocks go out (Wine turns SIGINT into CTRL_C_EVENT): the run
# ends through its clean-up with exit 3.
wine_sim_start "cancel" --write-time 300 || true
(cd "$files" && wine_run 120 wine "$tool" write --json --port COM5 "$sound") \
  >"$work/cancel.out" 2>&1 &
runner=$!
for ((i = 0; i < 400; i++)); do
  grep -q '"progress"' "$work/cancel.out" && break
  sleep 0.025
done
# wine_run's `timeout` is the runner's child; the Windows process is its child.
child_of() { cat /proc/"$1"/task/*/children 2>/dev/null | tr ' ' '\n' | grep -m1 . || true; }
limiter=$(child_of "$runner")
program=$(child_of "$limiter")
if [ -n "$program" ]; then kill -INT "$program"; fi
status=0
wait "$runner" || status=$?
sim_stop
blocks=$(grep -c '"kind":"block"' "$work/cancel.log.jsonl" || true)
if [ $status -ne 3 ] ||
  [ "$(result_of "$work/cancel.out")" != "cancelled true" ] ||
  [ "$blocks" -ge 6 ]; then
  cat "$work/cancel.out"
  fail "cancel: exit $status after $blocks blocks"
else
  echo "ok: Ctrl-C cancels with exit 3 after $blocks of 6 blocks"
fi

# The port list: Wine cannot put a line at 10417, and a port that does not
# take 10417 exactly is not listed, so even the simulated device's port is
# missing (on Windows it is there). COM1 is /dev/null here and not listed
# either.
wine_sim_start "ports" || true
status=0
wine_run 60 wine "$tool" ports --json >"$work/ports.out" 2>&1 || status=$?
sim_stop
if [ $status -ne 0 ] || [ "$(tr -d '\r' <"$work/ports.out")" != "[]" ]; then
  cat "$work/ports.out"
  fail "ports: exit $status"
else
  echo "ok: ports lists no port that refuses 10417"
fi

# One version: the program, the archive beside it and the Linux tool name the
# same one.
status=0
wine_version=$(wine_run 60 wine "$tool" --version 2>&1 | tr -d '\r') || status=$?
linux_version=$(timeout 30 "$linux/cli/gl7tool" --version 2>&1) || true
if [ $status -ne 0 ] || [ "$wine_version" != "$linux_version" ]; then
  fail "--version: Wine gave $status '$wine_version', Linux '$linux_version'"
elif [ "$(cat "$win/build-kind" 2>/dev/null)" = whole ]; then
  zipped=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("VERSION.txt").decode().strip())' \
    "$win/gl7writer-windows-x86_64.zip" 2>&1) || true
  if [ "$zipped" != "gl7writer ${wine_version#gl7tool }" ]; then
    fail "--version: gl7writer-windows-x86_64.zip's VERSION.txt says '$zipped'"
  else
    echo "ok: --version names $wine_version, as the archive's VERSION.txt does"
  fi
elif [ ! -f "$win/gl7tool-${wine_version#gl7tool }-windows-x86_64.zip" ]; then
  fail "--version: no gl7tool-${wine_version#gl7tool }-windows-x86_64.zip in $win"
else
  echo "ok: --version names $wine_version, as the archive does"
fi

# check: the same output and exit code as the Linux gl7tool, line ends aside
# (Windows ends lines with CR LF).
check_case() {
  local linux_status=0 wine_status=0 linux_out wine_out
  linux_out=$(cd "$files" && timeout 30 "$linux/cli/gl7tool" check "$@" 2>&1) || linux_status=$?
  wine_out=$(cd "$files" && wine_run 60 wine "$tool" check "$@" 2>&1) || wine_status=$?
  wine_out=$(tr -d '\r' <<<"$wine_out")
  if [ "$wine_status" != "$linux_status" ] || [ "$wine_out" != "$linux_out" ]; then
    fail "check $*: Wine gave $wine_status '$wine_out', Linux $linux_status '$linux_out'"
  else
    echo "ok: check $*: exit $wine_status and the same output as on Linux"
  fi
}
check_case --json "$sound"
check_case "$sound"
check_case --json 16bit.wav
check_case 16bit.wav
check_case --json empty.wav
check_case --json missing.wav
check_case missing.wav

# --- the whole program: the conversion and the windows -----------------------------
build_kind=$(cat "$win/build-kind" 2>/dev/null || echo tool-only)
not_built() {
  cat <<TEXT
NOT TESTED: $1: the Windows libraries they need are not built on this machine. Build them
once with scripts/build-windows-deps.sh (about 40 minutes of CPU), then scripts/build-windows.sh.
TEXT
}
if ! $test_conversions; then
  echo "NOT TESTED: the conversions under Wine (scripts/test-windows.sh --conversions tests them)"
elif [ "$build_kind" = tool-only ]; then
  not_built "the conversions (gl7tool.exe convert, say, write --convert)"
else
  # The recordings of the Linux conversion tests, made by the Linux tools:
  # speech by espeak-ng, then every format operators bring.
  recordings=$work/recordings
  mkdir -p "$recordings"
  espeak-ng -v ru -w "$recordings/speech.wav" \
    "Проверка связи. Сообщение для устройства записано правильно." 2>/dev/null
  stereo=(-af "pan=stereo|c0=c0|c1=0.7*c0" -metadata "title=Проверка")
  make_recording() {
    local name=$1
    shift
    ffmpeg -v error -y -i "$recordings/speech.wav" "$@" "$recordings/$name"
  }
  make_recording "Речь s16.wav" "${stereo[@]}" -ar 44100 -c:a pcm_s16le
  make_recording s24-48k.wav "${stereo[@]}" -ar 48000 -c:a pcm_s24le
  make_recording f32.wav "${stereo[@]}" -ar 44100 -c:a pcm_f32le
  make_recording surround.wav -af "pan=5.1|FL=c0|FR=0.8*c0|FC=c0|LFE=0.2*c0|BL=0.5*c0|BR=0.5*c0" \
    -ar 48000 -c:a pcm_s16le
  make_recording speech.flac "${stereo[@]}" -ar 48000
  make_recording speech.ogg "${stereo[@]}" -ar 44100 -c:a libvorbis
  make_recording speech.opus "${stereo[@]}" -c:a libopus -b:a 48k
  make_recording speech.mp3 "${stereo[@]}" -ar 44100 -c:a libmp3lame -b:a 128k
  make_recording speech.m4a "${stereo[@]}" -ar 44100 -c:a aac -b:a 96k
  make_recording alac.m4a "${stereo[@]}" -ar 48000 -c:a alac
  ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x48:r=10 -i "$recordings/speech.wav" -shortest \
    -c:v mpeg4 -c:a aac -ac 2 -ar 44100 "$recordings/clip.mp4"
  ffmpeg -v error -y -f lavfi -i color=c=red:s=64x48:r=10 -i "$recordings/speech.wav" -shortest \
    -c:v mpeg4 -c:a libvorbis "$recordings/clip.mkv"
  # Nothing but a steady hum: refused as no speech, on both systems alike.
  ffmpeg -v error -y -f lavfi -i "sine=frequency=1000:duration=3" -af volume=0.3 \
    "$recordings/tone.wav"

  # same_message LINUX WINDOWS: equal headers and length, every sample within 2.
  same_message() {
    python3 - "$1" "$2" <<'PY'
import sys
a, b = (open(p, "rb").read() for p in sys.argv[1:3])
if len(a) != len(b):
    sys.exit(f"length {len(b)} under Wine, {len(a)} on Linux")
if a[:44] != b[:44]:
    sys.exit("the headers differ")
worst = max((abs(x - y) for x, y in zip(a[44:], b[44:])), default=0)
if worst > 2:
    sys.exit(f"a sample differs by {worst}")
print(worst)
PY
  }
  # same_json LINUX WINDOWS: the same JSON lines, but for the output's own
  # name and path, which differ, and the last digits of computed figures.
  same_json() {
    python3 - "$1" "$2" <<'PY'
import json, sys
def lines(path):
    return [json.loads(l) for l in open(path, encoding="utf-8").read().splitlines() if l.strip()]
def same(a, b, where):
    if isinstance(a, dict) and isinstance(b, dict):
        keys = (set(a) | set(b)) - {"out", "path", "name"}
        return all(same(a.get(k), b.get(k), where + "." + k) for k in sorted(keys))
    if isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
        return all(same(x, y, where) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, (int, float)) and abs(a - b) <= 1e-4 * max(1, abs(a)):
        return True
    if a != b:
        print(f"{where}: {b!r} under Wine, {a!r} on Linux")
        return False
    return True
a, b = lines(sys.argv[1]), lines(sys.argv[2])
sys.exit(0 if len(a) == len(b) and same(a, b, "") else 1)
PY
  }

  convert_case() {
    local name=$1
    shift
    local linux_status=0 wine_status=0 worst
    (cd "$recordings" && timeout 120 "$linux/cli/gl7tool" convert --json "$@" "$name" \
      "$work/linux-$name.out.wav") >"$work/linux-$name.json" 2>&1 || linux_status=$?
    (cd "$recordings" && wine_run 300 wine "$tool" convert --json "$@" "$name" \
      "wine-$name.out.wav") >"$work/wine-$name.json" 2>&1 || wine_status=$?
    if [ "$wine_status" != "$linux_status" ]; then
      cat "$work/wine-$name.json"
      fail "convert $* $name: exit $wine_status under Wine, $linux_status on Linux"
    elif ! same_json "$work/linux-$name.json" "$work/wine-$name.json"; then
      fail "convert $* $name: the JSON differs from Linux's"
    elif [ "$linux_status" -ne 0 ]; then
      echo "ok: convert $* $name: exit $wine_status and the same JSON as on Linux"
    elif ! worst=$(same_message "$work/linux-$name.out.wav" "$recordings/wine-$name.out.wav"); then
      fail "convert $* $name: the message differs from Linux's"
    else
      echo "ok: convert $* $name: the same message as on Linux (samples within $worst)"
    fi
  }
  for recording in "Речь s16.wav" s24-48k.wav f32.wav surround.wav speech.flac speech.ogg \
    speech.opus speech.mp3 speech.m4a alac.m4a clip.mp4 clip.mkv tone.wav; do
    convert_case "$recording"
  done
  convert_case speech.mp3 --chip 4 --rate 11025 --dither
  if wine_run 60 wine "$tool" --help 2>/dev/null | grep -q '^  say '; then
    say_text="Проверка связи"
    linux_status=0
    wine_status=0
    timeout 60 "$linux/cli/gl7tool" say --json "$say_text" "$work/linux-say.wav" \
      >"$work/linux-say.json" 2>&1 || linux_status=$?
    (cd "$work" && wine_run 120 wine "$tool" say --json "$say_text" wine-say.wav) \
      >"$work/wine-say.json" 2>&1 || wine_status=$?
    if [ $wine_status -ne 0 ] || [ $linux_status -ne 0 ]; then
      cat "$work/wine-say.json"
      fail "say: exit $wine_status under Wine, $linux_status on Linux"
    elif ! worst=$(same_message "$work/linux-say.wav" "$work/wine-say.wav"); then
      fail "say: the message differs from Linux's"
    else
      echo "ok: say: the same message as on Linux (samples within $worst)"
    fi
  else
    echo "NOT TESTED: say (gl7tool.exe is built without eSpeak NG)"
  fi

  # write --convert: the converted message lands in the flash whole.
  wine_sim_start "write --convert" || true
  status=0
  (cd "$recordings" && wine_run 300 wine "$tool" write --json --port COM5 --convert \
    --keep-converted converted.wav speech.m4a) >"$work/write-convert.out" 2>&1 || status=$?
  sim_stop
  if [ $status -ne 0 ] || ! cmp -s "$work/write --convert.image" \
    <(expected_image "$recordings/converted.wav" 0); then
    tail -5 "$work/write-convert.out"
    fail "write --convert: exit $status, or the flash is not the converted file"
  else
    echo "ok: write --convert: the flash image equals the converted file"
  fi

fi
if ! $test_windows; then
  echo "NOT TESTED: the Windows windows under Wine (scripts/test-windows.sh --windows tests them)"
elif [ "$build_kind" != whole ]; then
  not_built "the Windows windows (gl7writer.exe)"
else
  # --- the windows --------------------------------------------------------------
  # Windows' own window system on a virtual X server: the prefix's graphics
  # driver goes from null to X11, which takes a new wineserver.
  timeout -k 5 30 wineserver -k 2>/dev/null || true
  timeout -k 5 30 wineserver -w 2>/dev/null || true
  wine_server_start "$work/wineserver-x11.log"
  wine_run 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null
  timeout -k 5 30 wineserver -k 2>/dev/null || true
  timeout -k 5 30 wineserver -w 2>/dev/null || true
  export DISPLAY=:71
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < 200; i++)); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  openbox --config-file "$root/scripts/openbox/rc.xml" >/dev/null 2>&1 &
  wm_pid=$!
  wine_server_start "$work/wineserver-x11.log"
  shots=$work/shots
  mkdir -p "$shots"

  # Every text whole and no widget over another, with Windows' own fonts and
  # window system (Qt's minimal platform has a 240 x 320 screen).
  # A program of the window subsystem has no console: Qt Test writes into a
  # file.
  in_windows() { echo "Z:${1//\//\\}"; }
  if wine_run 300 wine "$win/tests/gui/gui_text_tests.exe" \
    -o "$(in_windows "$work/gui_text_tests.txt"),txt" >"$work/gui_text_tests.log" 2>&1; then
    echo "ok: gui_text_tests under Wine ($(grep -o 'Totals: .*' "$work/gui_text_tests.txt" | tr -d '\r'))"
  else
    tr -d '\r' <"$work/gui_text_tests.txt" | grep -v '^QCRITICAL\|^QWARN' | tail -30
    tail -30 "$work/gui_text_tests.log"
    fail "gui_text_tests under Wine"
  fi

  # gl7writer.exe itself: how long until its window is up, twice (the first
  # start also starts Wine's desktop).
  writer=$win/gui/gl7writer.exe
  title="Программа записи речевых сообщений"
  for start in first second; do
    began=$(now_ms)
    wine_run 120 wine "$writer" >"$work/gl7writer-$start.log" 2>&1 &
    writer_runner=$!
    window=""
    for ((i = 0; i < 1200; i++)); do
      window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)
      [ -n "$window" ] && break
      kill -0 "$writer_runner" 2>/dev/null || break
      sleep 0.05
    done
    if [ -z "$window" ]; then
      cat "$work/gl7writer-$start.log"
      fail "gl7writer.exe ($start start): no window"
    else
      echo "ok: gl7writer.exe shows its window ($start start: $(seconds_since "$began") s)"
      if [ $start = second ]; then
        import -window root "$shots/gl7writer-screen.png" 2>/dev/null || true
      fi
      xdotool windowclose "$window" 2>/dev/null || true
    fi
    for ((i = 0; i < 200; i++)); do
      kill -0 "$writer_runner" 2>/dev/null || break
      sleep 0.05
    done
    kill "$writer_runner" 2>/dev/null || true
    wait "$writer_runner" 2>/dev/null || true
  done

  # A write through the windows into gl7sim on COM5, the file's name Cyrillic,
  # with nothing remembered from an earlier run (chip 1, no port).
  wine_run 60 wine reg delete 'HKCU\Software\gl7writer' /f >/dev/null 2>&1 || true
  wine_sim_start "windows" || true
  status=0
  GL7_WINE_SOUND="Z:${files//\//\\}\\$sound" GL7_WINE_PORT=COM5 GL7_WINE_SHOTS="$shots" \
    wine_run 300 wine "$win/tests/gui/gui_wine_tests.exe" \
    -o "$(in_windows "$work/gui_wine_tests.txt"),txt" >"$work/gui_wine_tests.log" 2>&1 ||
    status=$?
  sim_stop
  if [ $status -ne 0 ]; then
    tr -d '\r' <"$work/gui_wine_tests.txt" | grep -v '^QCRITICAL\|^QWARN' | tail -30
    tail -30 "$work/gui_wine_tests.log"
    fail "a write through the windows under Wine: exit $status"
  elif ! cmp -s "$work/windows.image" <(expected_image "$files/$sound" 0); then
    fail "a write through the windows: the flash image is not the file"
  else
    echo "ok: a write through the windows: the flash image equals the file (pictures in $shots)"
  fi
  kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true
fi

timeout -k 5 30 wineserver -k 2>/dev/null || true
timeout -k 5 30 wineserver -w 2>/dev/null || true
trap - EXIT
if [ $failures -ne 0 ]; then
  echo "Windows tests: $failures failure(s)"
  exit 1
fi
echo "Windows tests passed"
