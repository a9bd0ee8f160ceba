#include "convert/Analysis.h"

#include <algorithm>
#include <cmath>

#include "convert/ConvertTypes.h"
#include "convert/HighPass.h"
#include "convert/SilenceTrim.h"

namespace gl7 {
namespace {

constexpr double kCancelledMixDb = -12.0;

}  // namespace

Analysis Analyse(AudioSource& source, ChannelChoice channel, ProgressMeter& progress) {
    const InputFacts& facts = source.Facts();
    const auto channels = static_cast<std::size_t>(facts.Channels);
    const std::uint32_t rate = facts.SampleRate;
    const auto limit = static_cast<std::uint64_t>(kMaxInputSeconds * rate);
    const double expected = std::min(source.StatedSeconds(), kMaxInputSeconds) * rate;
    const BiquadCoefficients highPass = ButterworthHighPass(kHighPassHz, rate);

    Analysis result;
    result.ChannelEnergy.assign(channels, 0.0);
    std::vector<Biquad> filters(channels, Biquad(highPass));
    double frameSum = 0;
    std::uint64_t frameEnd = FrameStart(1, rate);
    std::uint64_t frameFrom = 0;

    result.Read = source.Read([&](const float* const* data, std::size_t count) {
        if (count == 0) {
            return true;
        }
        if (result.Samples == 0) {
            for (std::size_t c = 0; c < channels; ++c) {
                filters[c].Settle(data[c][0]);
            }
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, limit - result.Samples));
        for (std::size_t i = 0; i < take; ++i) {
            double mix = 0;
            double chosen = 0;
            for (std::size_t c = 0; c < channels; ++c) {
                const float x = data[c][i];
                result.Peak = std::max(result.Peak, std::fabs(x));
                const double y = filters[c].Step(x);
                result.ChannelEnergy[c] += y * y;
                mix += y;
                if (channel && static_cast<std::size_t>(*channel) == c) {
                    chosen = y;
                }
            }
            mix /= static_cast<double>(channels);
            result.MixEnergy += mix * mix;
            const double y = channel ? chosen : mix;
            frameSum += y * y;
            if (++result.Samples == frameEnd) {
                result.FrameMeanSquares.push_back(
                    static_cast<float>(frameSum / static_cast<double>(frameEnd - frameFrom)));
                frameSum = 0;
                frameFrom = frameEnd;
                frameEnd = FrameStart(result.FrameMeanSquares.size() + 1, rate);
            }
        }
        if (take < count) {
            result.Capped = true;
            return false;
        }
        return progress.Report(expected > 0 ? static_cast<double>(result.Samples) / expected : 0);
    });
    progress.ThrowIfCancelled();
    // The last, shorter frame counts too.
    if (result.Samples > frameFrom) {
        result.FrameMeanSquares.push_back(
            static_cast<float>(frameSum / static_cast<double>(result.Samples - frameFrom)));
    }
    return result;
}

ChannelChoice ChooseChannel(const Analysis& analysis) {
    const std::vector<double>& energy = analysis.ChannelEnergy;
    if (energy.size() < 2) {
        return std::nullopt;
    }
    double mean = 0;
    for (const double e : energy) {
        mean += e;
    }
    mean /= static_cast<double>(energy.size());
    if (mean <= 0 || analysis.MixEnergy >= mean * std::pow(10.0, kCancelledMixDb / 10.0)) {
        return std::nullopt;
    }
    return static_cast<int>(std::max_element(energy.begin(), energy.end()) - energy.begin());
}

}  // namespace gl7
