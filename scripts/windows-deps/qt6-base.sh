# Static release qtbase with what the windows and their tests need: Core, Gui,
# Widgets, Test, the Windows platform plugin (and the minimal one the tests
# use), the Vista style. Everything else is left out, and so is every
# library Windows has no use for here.
#   recipe_build SOURCE PREFIX JOBS TOOLCHAIN BUILD_DIR
recipe_build() {
  local src=$1 prefix=$2 jobs=$3 toolchain=$4 build=$5
  mkdir -p "$build"
  cd "$build"
  # -no-feature-directwrite3: 6.4's Windows plugin takes the DirectWrite font
  # database whenever directwrite3 is on but builds it only with Direct2D, so
  # a program's link would fail. -no-feature-tabletevent: Debian's source
  # drops the wintab headers the tablet support needs.
  "$src/configure" -prefix "$prefix" -xplatform win32-g++ -qt-host-path /usr \
    -release -static -nomake examples -nomake tests \
    -no-opengl -no-feature-vulkan -no-direct2d -no-feature-directwrite3 -no-dbus -no-icu \
    -no-fontconfig -no-freetype -no-zstd -no-openssl -no-libjpeg -qt-libpng -qt-zlib \
    -qt-harfbuzz -qt-pcre -no-feature-sql -no-feature-network -no-feature-printsupport \
    -no-feature-xml -no-feature-concurrent -no-feature-tabletevent \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  cmake --build . --parallel "$jobs"
  cmake --install .
  mkdir -p "$prefix/licences"
  cp "$src/LICENSES/LGPL-3.0-only.txt" "$prefix/licences/qt-LGPL-3.0-only.txt"
}
