#!/usr/bin/env bash
# Builds a Release tree in build-package/ (no tests, benchmarks or fuzz
# targets) and makes build-package/gl7writer_VERSION_amd64.deb with CPack;
# then checks it: lintian (no error), desktop-file-validate and
# appstreamcli validate on the desktop entry and the AppStream metadata.
# Installs what it needs when it is missing.
#   scripts/package.sh        prints the package's path on its last line
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-package

scripts/install-deps.sh
# The manual pages (help2man), the package's dependencies (dpkg-shlibdeps in
# dpkg-dev) and its checks.
scripts/install-deps.sh help2man dpkg-dev file lintian desktop-file-utils appstream

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGL7_BUILD_TESTS=OFF \
  -DGL7_BUILD_BENCH=OFF -DGL7_BUILD_FUZZ=OFF -DGL7_WERROR=OFF >/dev/null
cmake --build "$out" -j "$(nproc)"
rm -f "$out"/gl7writer_*.deb
(cd "$out" && cpack -G DEB >/dev/null)

debs=("$out"/gl7writer_*_amd64.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: expected one gl7writer_*_amd64.deb in $out" >&2
  exit 1
fi
deb=${debs[0]}

# --- checks ------------------------------------------------------------------
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
dpkg-deb -x "$deb" "$check"
desktop-file-validate "$check"/usr/share/applications/gl7writer.desktop
appstreamcli validate --no-net "$check"/usr/share/metainfo/*.metainfo.xml >/dev/null
# lintian as root says so and goes on; errors fail, warnings are shown.
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
if [ -n "$lintian_out" ]; then echo "$lintian_out"; fi
if grep -q '^E: ' <<<"$lintian_out"; then
  echo "package.sh: lintian reports errors on $deb" >&2
  exit 1
fi
echo "$deb"
