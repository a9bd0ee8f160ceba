# The eSpeak NG library, static, synchronous output only (the conversion takes
# the samples through the callback): no audio output, no MBROLA, no sonic.
# The voice data is not built here: it is the same on both systems, and the
# archive takes the Linux build's.
#   recipe_build SOURCE PREFIX JOBS TOOLCHAIN BUILD_DIR
recipe_build() {
  local src=$1 prefix=$2 jobs=$3 build=$5
  cd "$src"
  [ -x configure ] || ./autogen.sh
  mkdir -p "$build"
  cd "$build"
  "$src/configure" --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
    --prefix="$prefix" --enable-static --disable-shared --without-async --without-mbrola \
    --without-sonic --without-pcaudiolib --without-speechplayer
  make -j"$jobs" src/libespeak-ng.la
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include/espeak-ng" "$prefix/licences"
  cp src/.libs/libespeak-ng.a "$prefix/lib/"
  cp "$src"/src/include/espeak-ng/*.h "$prefix/include/espeak-ng/"
  # Linked statically, the functions are not imported from a DLL.
  sed -i 's/__declspec(dllimport)//' "$prefix"/include/espeak-ng/*.h
  cat >"$prefix/lib/pkgconfig/espeak-ng.pc" <<PC
prefix=$prefix
Name: espeak-ng
Description: eSpeak NG speech synthesizer, static
Version: $(sed -n 's/^AC_INIT(\[eSpeak NG\], \[\([^]]*\)\].*/\1/p' "$src/configure.ac")
Libs: -L\${prefix}/lib -lespeak-ng
Cflags: -I\${prefix}/include
PC
  cp "$src/COPYING" "$prefix/licences/espeak-ng-COPYING.txt"
}
