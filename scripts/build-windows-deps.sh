#!/usr/bin/env bash
# Cross-builds the libraries under the Windows windows and conversions from
# Debian's own source packages, at the versions the Linux build uses: qt6-base
# (static Qt: Core, Gui, Widgets, Test), ffmpeg (decoding only), libsoxr and
# espeak-ng, each with mingw-w64 (posix threads, cmake/mingw-w64.cmake) into
# a folder of its own in a cache outside the source tree. A folder is named by
# the package, its version and a hash of its recipe (scripts/windows-deps/) and
# of the compiler, so a clean clone on the same machine finds it and a changed
# recipe builds anew. Static libraries only: the programs need no DLL.
#
#   scripts/build-windows-deps.sh [PACKAGE...]   build what is missing (all four
#                                                by default); about 40 minutes
#                                                of CPU, most of it Qt
#   scripts/build-windows-deps.sh --where        print "PACKAGE PREFIX" for each
#                                                one built; exit 1 when Qt, FFmpeg
#                                                or libsoxr is missing (builds
#                                                nothing). Without espeak-ng the
#                                                programs have all but `say`.
#
# GL7_WINDOWS_DEPS_CACHE names the cache (default /var/cache/gl7writer-windows
# for root, else ~/.cache/gl7writer-windows); GL7_DEPS_JOBS the parallel jobs
# (default 2). Each build runs under `nice -n 19`, so it takes only the CPU
# nobody else wants. The wall time of each build is kept in its folder
# (build-seconds) and printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
recipes=$root/scripts/windows-deps
toolchain=$root/cmake/mingw-w64.cmake
triple=x86_64-w64-mingw32
all_packages=(qt6-base ffmpeg libsoxr espeak-ng)

if [ -n "${GL7_WINDOWS_DEPS_CACHE:-}" ]; then
  cache=$GL7_WINDOWS_DEPS_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/gl7writer-windows
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/gl7writer-windows
fi
jobs=${GL7_DEPS_JOBS:-2}

# The binary package whose source is each source package, as installed for
# the Linux build.
linux_package() {
  case $1 in
    qt6-base) echo qt6-base-dev ;;
    ffmpeg) echo libavcodec-dev ;;
    libsoxr) echo libsoxr-dev ;;
    espeak-ng) echo libespeak-ng-dev ;;
  esac
}

source_version() {
  dpkg-query -W -f='${source:Version}' "$(linux_package "$1")" 2>/dev/null
}

# The folder a package's build lives in: package, version and a hash of
# what makes the build (its recipe, the toolchain's settings, the compiler).
prefix_of() {
  local package=$1 version hash
  version=$(source_version "$package") || return 1
  [ -n "$version" ] || return 1
  hash=$({
    cat "$recipes/$package.sh"
    grep -v '^[[:space:]]*#' "$toolchain"
    "$triple-g++-posix" --version 2>/dev/null | head -1
    echo "$version"
  } | sha256sum | cut -c1-12)
  echo "$cache/$package-${version//[:~]/_}-$hash"
}

if [ "${1:-}" = --where ]; then
  missing=0
  for package in "${all_packages[@]}"; do
    prefix=$(prefix_of "$package") || prefix=""
    if [ -n "$prefix" ] && [ -f "$prefix/build-seconds" ]; then
      echo "$package $prefix"
    elif [ "$package" != espeak-ng ]; then
      missing=1
    fi
  done
  exit $missing
fi

# Only the CPU nobody else wants.
if [ "$(nice)" -lt 19 ]; then exec nice -n 19 "$0" "$@"; fi

packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=("${all_packages[@]}")
for package in "${packages[@]}"; do
  [ -f "$recipes/$package.sh" ] || { echo "build-windows-deps: no recipe for $package" >&2; exit 64; }
done

# --- packages ------------------------------------------------------------------
"$root/scripts/install-deps.sh" \
  g++-mingw-w64-x86-64-posix cmake ninja-build pkg-config dpkg-dev nasm perl python3 \
  qt6-base-dev qt6-base-dev-tools libavcodec-dev libsoxr-dev libespeak-ng-dev \
  autoconf automake libtool make xz-utils

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# --- source entries --------------------------------------------------------------
# apt-get source needs deb-src entries: a twin of the machine's own Debian
# entries (same mirrors, suites and keys), in a file of its own.
src_list=/etc/apt/sources.list.d/gl7writer-deb-src.sources
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:'; then
  twin=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ "$f" = "$src_list" ] && continue
    # Stanzas of Types "deb" on a Debian mirror, as deb-src.
    awk -v RS= -v ORS='\n\n' '
      /(^|\n)Types:([^\n]*[ \t])?deb([ \t][^\n]*)?(\n|$)/ && /(^|\n)URIs:[^\n]*debian/ {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$twin"
  done
  if [ -f /etc/apt/sources.list ]; then
    { grep -E '^deb[[:space:]].*debian' /etc/apt/sources.list || true; } |
      sed 's/^deb /deb-src /' >"$twin.list"
  fi
  if [ ! -s "$twin" ] && [ ! -s "$twin.list" ]; then
    echo "build-windows-deps: no Debian entries found to make deb-src entries from" >&2
    exit 1
  fi
  [ -s "$twin" ] && $sudo install -m 644 "$twin" "$src_list"
  [ -s "$twin.list" ] && $sudo install -m 644 "$twin.list" "${src_list%.sources}.list"
  rm -f "$twin" "$twin.list"
  echo "Source entries written to $src_list; refreshing the package lists"
  $sudo apt-get update -qq
fi

mkdir -p "$cache"

# --- one package -------------------------------------------------------------------
build_one() {
  local package=$1 version prefix work started
  version=$(source_version "$package")
  [ -n "$version" ] || { echo "build-windows-deps: $(linux_package "$package") is not installed" >&2; return 1; }
  prefix=$(prefix_of "$package")
  if [ -f "$prefix/build-seconds" ]; then
    echo "$package $version: built ($prefix)"
    return 0
  fi
  work=$cache/work/$(basename "$prefix")
  rm -rf "$work" "$prefix.partial"
  mkdir -p "$work"
  echo "$package $version: fetching the source"
  # apt-get source drops privileges to _apt where it can; the folder must let it write.
  chmod 777 "$work"
  (cd "$work" && apt-get source -qq --only-source "$package=$version" >"$work/fetch.log" 2>&1) || {
    cat "$work/fetch.log" >&2
    return 1
  }
  local src
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
  echo "$package $version: building into $prefix (log: $work/build.log)"
  started=$(date +%s)
  # A shell of its own, so that the recipe's first failing step ends it.
  bash -euo pipefail -c 'source "$1"; shift; recipe_build "$@"' recipe "$recipes/$package.sh" \
    "$src" "$prefix.partial" "$jobs" "$toolchain" "$work/build" >"$work/build.log" 2>&1 || {
    tail -40 "$work/build.log" >&2
    echo "build-windows-deps: $package failed; the whole log is $work/build.log" >&2
    return 1
  }
  # Built for the folder it goes to: the files that name it (pkg-config's,
  # Qt's CMake and qmake files) name that one.
  grep -rlI --null -- "$prefix.partial" "$prefix.partial" |
    xargs -0 -r sed -i "s|$prefix\.partial|$prefix|g"
  echo "$version" >"$prefix.partial/source-version"
  # The licence texts and where the corresponding source is, for the archive.
  mkdir -p "$prefix.partial/licences"
  cp "$src/debian/copyright" "$prefix.partial/licences/$package-debian-copyright.txt"
  echo "$(($(date +%s) - started))" >"$prefix.partial/build-seconds"
  rm -rf "$prefix"
  mv "$prefix.partial" "$prefix"
  rm -rf "$work"
  echo "$package $version: built in $(cat "$prefix/build-seconds") s, $(du -sh "$prefix" | cut -f1)"
}

failed=()
for package in "${packages[@]}"; do
  # One build of a package at a time, even from two clones. A package that
  # fails leaves the others to be built.
  lock=$cache/$package.lock
  (
    flock 9
    build_one "$package"
  ) 9>"$lock" || failed+=("$package")
done
echo "Windows libraries in $cache ($(du -sh --exclude=work "$cache" | cut -f1))"
if [ ${#failed[@]} -gt 0 ]; then
  echo "build-windows-deps: not built: ${failed[*]}" >&2
  exit 1
fi
