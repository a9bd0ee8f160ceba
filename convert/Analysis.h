#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "convert/AudioSource.h"
#include "convert/ProgressMeter.h"

namespace gl7 {

// The message's signal: the mean of the channels, or one channel.
using ChannelChoice = std::optional<int>;

// The first pass over a source: nothing of the sound is kept but frame
// levels and a few sums, so a ten-minute input costs a few hundred kilobytes.
struct Analysis {
    std::uint64_t Samples = 0;  // per channel, at most kMaxInputSeconds' worth
    bool Capped = false;        // the source went on beyond that
    ReadSummary Read;
    float Peak = 0;  // largest magnitude of any channel, as decoded
    // The 10 ms frame levels of the chosen signal as it will be written at
    // one output rate: only what lies under that rate's half is measured
    // (nothing above the message's band is left: a tone at 19 kHz in a 48 kHz
    // recording is not there to pass for a noise floor), after a causal
    // 100 Hz high-pass (hum and DC would otherwise pass for speech). Frame k
    // covers the same time as the input's.
    std::vector<float> FrameMeanSquares;
    // Energies after a causal high-pass, of each channel and of their mean,
    // for telling a phase-inverted pair; taken in the band the levels are
    // (below the output rate's half), at a rate on the way down to it. Empty
    // for one channel, and when a channel is chosen.
    std::vector<double> ChannelEnergy;
    double MixEnergy = 0;
};

// Reads `source` once, measuring the levels at output rate `bandRate`.
// Raises ConvertError(Cancelled) when `progress` says so.
Analysis Analyse(AudioSource& source, ChannelChoice channel, std::uint32_t bandRate,
                 ProgressMeter& progress);

// When the mean of the channels is more than 12 dB under their energy, the
// channels cancel each other (one was recorded with its phase inverted): the
// loudest channel alone is the message. Empty when the mean will do.
ChannelChoice ChooseChannel(const Analysis& analysis);

}  // namespace gl7
