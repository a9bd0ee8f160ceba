#pragma once

#include <cstdint>
#include <vector>

#include "convert/Analysis.h"
#include "convert/AudioSource.h"
#include "convert/Fitting.h"
#include "convert/ProgressMeter.h"
#include "convert/SilenceTrim.h"

namespace gl7 {

// Fade applied where the end is cut to fit.
inline constexpr double kCutFadeSeconds = 0.050;
// Fades where the trim cut the recording: a cut can land on sound (a margin
// in background noise, a breath), and a step from silence into it clicks.
inline constexpr double kTrimFadeSeconds = 0.008;

// The second pass: reads `source` again up to the end of what is kept, takes
// the chosen signal from `keep.First` on, resamples it to the plan's rate,
// runs the zero-phase high-pass and returns exactly plan.Samples samples
// (full scale float). A little sound on either side of the kept part goes
// through the filter as well, so it settles outside the message. Where
// `keep` starts after the recording's start the first 8 ms fade in, where it
// ends before its end (`totalSamples`) the last 8 ms fade out; when the plan
// cuts, the last 50 ms fade out.
std::vector<float> RenderMessage(AudioSource& source, ChannelChoice channel,
                                 const SampleRange& keep, std::uint64_t totalSamples,
                                 const FitPlan& plan, ProgressMeter& progress);

}  // namespace gl7
