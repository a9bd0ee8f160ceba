#pragma once

#include <string>

#include "convert/AudioSource.h"

namespace gl7 {

// A sound file read with FFmpeg: any container and codec FFmpeg decodes
// (WAV of every kind, FLAC, Ogg, Opus, MP3, M4A, the sound of a video...), the
// best audio stream, as float samples. A packet the decoder cannot use is
// skipped and counted; a whole file of them is unreadable.
//
// The constructor opens the file and decodes up to its first samples, which
// give the true rate and channel count; it raises ConvertError(Unreadable)
// with the reason (not a regular file, format not recognised, no sound track,
// no decoder, no samples) and leaves nothing open. Each read opens the file
// anew. FFmpeg's own log is kept quiet: the reasons come back as errors.
class DecodedFile : public AudioSource {
  public:
    explicit DecodedFile(const std::string& path);

    const InputFacts& Facts() const override { return facts_; }
    double StatedSeconds() const override { return statedSeconds_; }
    ReadSummary Read(const SampleBlockSink& sink) override;

  private:
    std::string path_;
    InputFacts facts_;
    double statedSeconds_ = 0;
};

}  // namespace gl7
