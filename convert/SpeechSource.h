#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/AudioSource.h"

namespace gl7 {

// Text spoken by libespeak-ng into memory (mono, 16 bits, the synthesiser's
// rate), then read like a recording. At most kMaxInputSeconds are kept.
// Raises ConvertError: BadRequest for an empty text or a voice espeak-ng does
// not have, Unreadable when the synthesiser cannot start or says nothing.
class SpeechSource : public AudioSource {
  public:
    SpeechSource(const std::string& text, const std::string& voice);

    const InputFacts& Facts() const override { return facts_; }
    double StatedSeconds() const override;
    ReadSummary Read(const SampleBlockSink& sink) override;
    bool EndIsTheSoundsOwn() const override { return true; }

  private:
    InputFacts facts_;
    std::vector<std::int16_t> samples_;
};

}  // namespace gl7
