/*
 * Produces the final message samples from a second read of the source. RenderMessage reads only
 * the kept range plus a roll on each side, then picks or mixes the channels. It streams them
 * through the Resampler and high-passes the whole buffer. Finally it copies plan.Samples samples
 * from the kept start and applies the fades.
 */
#include "convert/Render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "convert/HighPass.h"
#include "convert/Resampler.h"

namespace gl7 {
namespace {

// Sound on either side of the kept part that the filters see.
constexpr double kRollSeconds = 0.2;
// Mirrored extension where the recording itself ends.
constexpr double kMirrorSeconds = 0.05;

std::size_t FadeLength(const std::vector<float>& message, double seconds, std::uint32_t rate) {
    // Capped at the message length, so a fade never reaches before the first sample.
    return std::min<std::size_t>(message.size(),
                                 static_cast<std::size_t>(std::llround(seconds * rate)));
}

// Raised cosine from 1 to 0 over the last `seconds`, reaching 0 on the last sample.
void FadeOut(std::vector<float>& message, double seconds, std::uint32_t rate) {
    const std::size_t length = FadeLength(message, seconds, rate);
    for (std::size_t k = 0; k < length; ++k) {
        // t runs from 1/length to 1: with length 4 the gains are about 0.854, 0.5, 0.146 and 0.
        const double t = static_cast<double>(k + 1) / static_cast<double>(length);
        message[message.size() - length + k] *=
            static_cast<float>(0.5 * (1.0 + std::cos(std::numbers::pi * t)));
    }
}

// The mirror image: from 0 on the first sample up to 1.
void FadeIn(std::vector<float>& message, double seconds, std::uint32_t rate) {
    const std::size_t length = FadeLength(message, seconds, rate);
    for (std::size_t k = 0; k < length; ++k) {
        // t runs from 0 to (length-1)/length, so the first sample is silenced and the last nearly
        // keeps its level.
        const double t = static_cast<double>(k) / static_cast<double>(length);
        message[k] *= static_cast<float>(0.5 * (1.0 - std::cos(std::numbers::pi * t)));
    }
}

}  // namespace

std::vector<float> RenderMessage(AudioSource& source, ChannelChoice channel,
                                 const SampleRange& keep, std::uint64_t totalSamples,
                                 const FitPlan& plan, ProgressMeter& progress) {
    const std::uint32_t inRate = source.Facts().SampleRate;
    const auto channels = static_cast<std::size_t>(source.Facts().Channels);
    const double ratio = static_cast<double>(plan.Rate) / inRate;
    const auto roll = static_cast<std::uint64_t>(kRollSeconds * inRate);
    // Input samples behind the planned output, one more for rounding.
    const auto needed =
        static_cast<std::uint64_t>(std::ceil(static_cast<double>(plan.Samples) / ratio)) + 1;
    const std::uint64_t from = keep.First > roll ? keep.First - roll : 0;
    // The window ends at keep.End when the planned length needs all of it, and earlier when the
    // plan is shorter.
    const std::uint64_t to = std::min(keep.First + needed, keep.End) + roll;

    Resampler resampler(inRate, plan.Rate);
    std::vector<float> resampled;
    resampled.reserve(static_cast<std::size_t>(static_cast<double>(to - from) * ratio) + 1024);
    std::vector<float> mono;
    std::uint64_t position = 0;
    source.Read([&](const float* const* data, std::size_t count) {
        const std::uint64_t blockEnd = position + count;
        const std::uint64_t first = std::max(position, from);
        const std::uint64_t last = std::min(blockEnd, to);
        if (first < last) {
            mono.resize(static_cast<std::size_t>(last - first));
            for (std::uint64_t i = first; i < last; ++i) {
                const auto k = static_cast<std::size_t>(i - position);
                float value;
                if (channel) {
                    // A chosen channel is copied as is; otherwise all channels are averaged, so
                    // sound present equally in both stereo channels keeps its level.
                    value = data[*channel][k];
                } else {
                    double sum = 0;
                    for (std::size_t c = 0; c < channels; ++c) {
                        sum += data[c][k];
                    }
                    value = static_cast<float>(sum / static_cast<double>(channels));
                }
                mono[static_cast<std::size_t>(i - first)] = value;
            }
            resampler.Push(mono.data(), mono.size(), resampled);
        }
        position = blockEnd;
        if (position >= to) {
            // Returning false ends the read once the window is covered. A false from Report ends
            // it on cancel, and ThrowIfCancelled below turns that into an error.
            return false;
        }
        return progress.Report(static_cast<double>(position) / static_cast<double>(to));
    });
    progress.ThrowIfCancelled();
    resampler.Finish(resampled);

    FilterZeroPhase(resampled, ButterworthHighPass(kHighPassHz, plan.Rate),
                    static_cast<std::size_t>(kMirrorSeconds * plan.Rate));

    const auto offset =
        static_cast<std::size_t>(std::llround(static_cast<double>(keep.First - from) * ratio));
    // Zero-filled, so a resampled buffer shorter than the plan leaves silence at the end rather
    // than a short message.
    std::vector<float> message(static_cast<std::size_t>(plan.Samples), 0.0f);
    if (offset < resampled.size()) {
        const std::size_t available = std::min(message.size(), resampled.size() - offset);
        std::copy_n(resampled.begin() + static_cast<std::ptrdiff_t>(offset), available,
                    message.begin());
    }
    if (keep.First > 0) {
        FadeIn(message, kTrimFadeSeconds, plan.Rate);
    }
    // A cut takes the longer 50 ms fade in place of the 8 ms trim fade at the end.
    if (plan.Cut) {
        FadeOut(message, kCutFadeSeconds, plan.Rate);
    } else if (keep.End < totalSamples) {
        FadeOut(message, kTrimFadeSeconds, plan.Rate);
    }
    return message;
}

}  // namespace gl7
