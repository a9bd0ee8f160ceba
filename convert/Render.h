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

// The second pass: reads `source` again up to the end of what is kept, takes
// the chosen signal from `keep.First` on, resamples it to the plan's rate,
// runs the zero-phase high-pass and returns exactly plan.Samples samples
// (full scale float). A little sound on either side of the kept part goes
// through the filter as well, so it settles outside the message. When the
// plan cuts, the last 50 ms fade out.
std::vector<float> RenderMessage(AudioSource& source, ChannelChoice channel,
                                 const SampleRange& keep, const FitPlan& plan,
                                 ProgressMeter& progress);

}  // namespace gl7
