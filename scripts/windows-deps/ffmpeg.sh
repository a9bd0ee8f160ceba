# FFmpeg for reading recordings only: libavformat, libavcodec and libavutil
# with the file protocol, the containers the conversion opens, and every audio
# parser and decoder; libswresample too, which the Opus decoder needs. No
# encoders, muxers, programs, network, devices, filters, hardware
# acceleration or outside libraries.
#   recipe_build SOURCE PREFIX JOBS TOOLCHAIN BUILD_DIR
recipe_build() {
  local src=$1 prefix=$2 jobs=$3 build=$5
  # The containers the conversion lets FFmpeg open (the MPEG program stream's
  # demuxer is called "mpeg" there).
  local demuxers=wav,w64,aiff,caf,au,voc,sox,ircam,nistsphere,flac,ogg,mp3,aac,loas,ac3,eac3
  demuxers+=,dts,dtshd,truehd,mlp,mov,matroska,asf,avi,flv,mpegps,mpegts,mxf,nut,rm,amr
  demuxers+=,amrnb,amrwb,ape,wv,tta,tak,mpc,mpc8,shn,dsf,dss,gsm,qcp,oma,iff,wsaud,xwma,vqf
  # Every audio decoder and parser of this version: those listed in the
  # source after the "audio codecs" mark and before the subtitles.
  local decoders parsers
  decoders=$(awk '/\/\* audio codecs \*\//,/\/\* subtitles \*\//' "$src/libavcodec/allcodecs.c" |
    sed -n 's/^extern const FFCodec ff_\(.*\)_decoder;$/\1/p' | paste -sd,)
  parsers=aac,aac_latm,ac3,adx,amr,cook,dca,dolby_e,flac,g723_1,g729,gsm,mlp,mpegaudio,opus
  parsers+=,sbc,sipr,tak,vorbis,xma
  [ -n "$decoders" ] || { echo "no audio decoders found in allcodecs.c"; return 1; }
  mkdir -p "$build"
  cd "$build"
  "$src/configure" --prefix="$prefix" --enable-cross-compile --target-os=mingw32 \
    --arch=x86_64 --cross-prefix=x86_64-w64-mingw32- --cc=x86_64-w64-mingw32-gcc-posix \
    --cxx=x86_64-w64-mingw32-g++-posix --x86asmexe=nasm --pkg-config=false \
    --enable-static --disable-shared --disable-autodetect --disable-everything \
    --disable-programs --disable-doc --disable-network --disable-avdevice --disable-avfilter \
    --disable-swscale --disable-postproc --disable-debug \
    --enable-protocol=file --enable-demuxer="$demuxers" --enable-parser="$parsers" \
    --enable-decoder="$decoders"
  make -j"$jobs"
  make install
  mkdir -p "$prefix/licences"
  cp "$src/COPYING.LGPLv2.1" "$prefix/licences/ffmpeg-COPYING.LGPLv2.1.txt"
  cp "$src/LICENSE.md" "$prefix/licences/ffmpeg-LICENSE.md.txt"
}
