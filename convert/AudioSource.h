#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "convert/ConvertTypes.h"

namespace gl7 {

// Blocks of planar float samples (full scale -1..1), every channel of the
// source, `count` samples each. Returning false stops the reading.
using SampleBlockSink = std::function<bool(const float* const* channels, std::size_t count)>;

struct ReadSummary {
    std::uint64_t Samples = 0;         // per channel, delivered
    std::uint64_t Blocks = 0;          // blocks delivered (for a file: decoded frames)
    std::uint64_t DamagedPackets = 0;  // skipped: the decoder could not use them
};

// Where the samples come from. Reading may be repeated; each read starts at
// the beginning and delivers the same samples, so a long input can be gone
// through twice instead of being held.
class AudioSource {
  public:
    virtual ~AudioSource() = default;

    virtual const InputFacts& Facts() const = 0;
    // The length the source states before reading, in seconds; 0 when unknown.
    virtual double StatedSeconds() const = 0;
    virtual ReadSummary Read(const SampleBlockSink& sink) = 0;
    // True when the sound ends as its maker meant it to (a synthesiser's
    // closing release and pause): the trim leaves the end alone.
    virtual bool EndIsTheSoundsOwn() const { return false; }
};

}  // namespace gl7
