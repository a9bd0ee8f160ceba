#pragma once

#include <string>

#include "convert/AudioSource.h"
#include "convert/ConvertTypes.h"

namespace gl7 {

// Makes a file the device plays from any recording FFmpeg reads: decode,
// mono, resample (libsoxr), zero-phase 100 Hz high-pass, silence trim judged
// in the band that is written, a 6 dB peak limiter (unless turned off), peak
// normalisation to -1 dBFS, fit to the chip, 8 bits. `out` is written whole
// or not at all.
//
// Every failure is a ConvertError (ConvertError.h) carrying a Russian message:
// Unreadable, Silent, TooLong (a MessageTooLong with the numbers), OutputFailed,
// BadRequest, Cancelled. No output file is left behind by any of them.
//
// Memory stays small whatever the input's length: the source is read twice,
// first for levels only, then for just the part that is kept.
ConvertReport ConvertFile(const std::string& in, const std::string& out,
                          const ConvertOptions& options);

#ifdef GL7_HAVE_SPEECH
// Speaks `text` with libespeak-ng's `voice` ("ru") and puts it through the same
// chain; the synthesiser's ending (its release and closing pause) is kept.
ConvertReport SayText(const std::string& text, const std::string& voice, const std::string& out,
                      const ConvertOptions& options);
#endif

// The chain itself, for any source.
ConvertReport ConvertSource(AudioSource& source, const std::string& out,
                            const ConvertOptions& options);

}  // namespace gl7
