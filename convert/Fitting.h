#pragma once

#include <cstdint>

#include "convert/ConvertTypes.h"

namespace gl7 {

// The minimal RIFF header the writer puts before the sound.
inline constexpr std::uint32_t kWavHeaderBytes = 44;

// Samples (one byte each) that fit from `chip` (1..4) with the header: the
// flash from the chip's start to the end of chip 4, less the header, made even.
std::uint32_t CapacitySamples(int chip);
double CapacitySeconds(int chip, std::uint32_t rate);

// Samples for `seconds` at `rate`: rounded, then made even upwards.
std::uint64_t SamplesFor(double seconds, std::uint32_t rate);

struct FitPlan {
    std::uint32_t Rate = 0;
    std::uint64_t Samples = 0;  // even, at most CapacitySamples(chip)
    bool RateChosen = false;    // no rate was asked for
    bool Cut = false;           // the end is cut to fit (--trim-end)
};

// Raises ConvertError(BadRequest) for a chip outside 1..4 or a rate other than
// the device's two.
void CheckOptions(const ConvertOptions& options);

// Chooses the rate and length for a message of `seconds`: the asked rate, or
// 22050 Hz when it fits from the chip and 11025 Hz otherwise. A message that
// still does not fit is cut when options.TrimEnd is set and refused with
// MessageTooLong otherwise.
FitPlan PlanFit(double seconds, const ConvertOptions& options);

}  // namespace gl7
