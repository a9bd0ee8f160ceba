#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "convert/AudioSource.h"
#include "convert/ProgressMeter.h"

namespace gl7 {

// The message's signal: the mean of the channels, or one channel.
using ChannelChoice = std::optional<int>;

// The 10 ms frame levels of the chosen signal as it will be written at one
// output rate: resampled to that rate (nothing above its band is left: a
// tone at 19 kHz in a 48 kHz recording is not there to pass for a noise
// floor) and run through a causal 100 Hz high-pass (hum and DC would
// otherwise pass for speech). Frame k covers the same time as the input's.
struct BandLevels {
    std::uint32_t Rate = 0;
    std::vector<float> FrameMeanSquares;
};

// The first pass over a source: nothing of the sound is kept but frame
// levels and a few sums, so a ten-minute input costs a few hundred kilobytes.
struct Analysis {
    std::uint64_t Samples = 0;  // per channel, at most kMaxInputSeconds' worth
    bool Capped = false;        // the source went on beyond that
    ReadSummary Read;
    float Peak = 0;  // largest magnitude of any channel, as decoded
    // One entry per output rate asked for.
    std::vector<BandLevels> Bands;
    // Energies after a causal high-pass at the input's rate, for telling a
    // phase-inverted pair.
    std::vector<double> ChannelEnergy;
    double MixEnergy = 0;

    // The levels at `rate` (one of those asked for).
    const std::vector<float>& FramesAt(std::uint32_t rate) const;
};

// Reads `source` once, measuring the levels for each of `rates`. Raises
// ConvertError(Cancelled) when `progress` says so.
Analysis Analyse(AudioSource& source, ChannelChoice channel,
                 const std::vector<std::uint32_t>& rates, ProgressMeter& progress);

// When the mean of the channels is more than 12 dB under their energy, the
// channels cancel each other (one was recorded with its phase inverted): the
// loudest channel alone is the message. Empty when the mean will do.
ChannelChoice ChooseChannel(const Analysis& analysis);

}  // namespace gl7
