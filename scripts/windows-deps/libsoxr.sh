# libsoxr as it is, static, without OpenMP (one conversion runs on one thread).
#   recipe_build SOURCE PREFIX JOBS TOOLCHAIN BUILD_DIR
recipe_build() {
  local src=$1 prefix=$2 jobs=$3 toolchain=$4 build=$5
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DWITH_LSR_BINDINGS=OFF
  cmake --build "$build" --parallel "$jobs"
  cmake --install "$build"
  # Its build writes soxr.pc for Unix only.
  if [ ! -f "$prefix/lib/pkgconfig/soxr.pc" ]; then
    mkdir -p "$prefix/lib/pkgconfig"
    cat >"$prefix/lib/pkgconfig/soxr.pc" <<PC
prefix=$prefix
Name: soxr
Description: High quality, one-dimensional sample-rate conversion library, static
Version: $(sed -n 's/^set (PROJECT_VERSION_\(MAJOR\|MINOR\|PATCH\) *\([0-9]*\)).*/\2/p' "$src/CMakeLists.txt" | paste -sd.)
Libs: -L\${prefix}/lib -lsoxr
Libs.private: -lm
Cflags: -I\${prefix}/include
PC
  fi
  mkdir -p "$prefix/licences"
  cp "$src/LICENCE" "$prefix/licences/libsoxr-LICENCE.txt"
}
