#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "convert/AudioSource.h"
#include "convert/ProgressMeter.h"

namespace gl7 {

// The message's signal: the mean of the channels, or one channel.
using ChannelChoice = std::optional<int>;

// The first pass over a source: nothing of the sound is kept but 10 ms frame
// levels and a few sums, so a ten-minute input costs a few hundred kilobytes.
struct Analysis {
    std::uint64_t Samples = 0;  // per channel, at most kMaxInputSeconds' worth
    bool Capped = false;        // the source went on beyond that
    ReadSummary Read;
    float Peak = 0;  // largest magnitude of any channel, as decoded
    // Mean squares of the chosen signal's 10 ms frames, after a causal
    // 100 Hz high-pass (hum and DC would otherwise pass for speech).
    std::vector<float> FrameMeanSquares;
    // Energies after the same high-pass, for telling a phase-inverted pair.
    std::vector<double> ChannelEnergy;
    double MixEnergy = 0;
};

// Reads `source` once. Raises ConvertError(Cancelled) when `progress` says so.
Analysis Analyse(AudioSource& source, ChannelChoice channel, ProgressMeter& progress);

// When the mean of the channels is more than 12 dB under their energy, the
// channels cancel each other (one was recorded with its phase inverted): the
// loudest channel alone is the message. Empty when the mean will do.
ChannelChoice ChooseChannel(const Analysis& analysis);

}  // namespace gl7
