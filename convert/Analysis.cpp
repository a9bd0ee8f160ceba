#include "convert/Analysis.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "convert/ConvertTypes.h"
#include "convert/HighPass.h"
#include "convert/Resampler.h"
#include "convert/SilenceTrim.h"

namespace gl7 {
namespace {

constexpr double kCancelledMixDb = -12.0;

// Frame levels of one signal at one output rate, fed as the input comes.
class BandMeter {
  public:
    BandMeter(std::uint32_t inRate, std::uint32_t outRate)
        : resampler_(inRate, outRate, Resampler::Quality::Levels),
          filter_(ButterworthHighPass(kHighPassHz, outRate)),
          frameEnd_(FrameStart(1, outRate)) {
        levels_.Rate = outRate;
    }

    void Push(const float* samples, std::size_t count) {
        resampler_.Push(samples, count, buffer_);
        Measure();
    }

    BandLevels Finish() {
        resampler_.Finish(buffer_);
        Measure();
        // The last, shorter frame counts too.
        if (samples_ > frameFrom_) {
            levels_.FrameMeanSquares.push_back(
                static_cast<float>(sum_ / static_cast<double>(samples_ - frameFrom_)));
        }
        return std::move(levels_);
    }

  private:
    void Measure() {
        for (const float x : buffer_) {
            if (samples_ == 0) {
                filter_.Settle(x);
            }
            const double y = filter_.Step(x);
            sum_ += y * y;
            if (++samples_ == frameEnd_) {
                levels_.FrameMeanSquares.push_back(
                    static_cast<float>(sum_ / static_cast<double>(frameEnd_ - frameFrom_)));
                sum_ = 0;
                frameFrom_ = frameEnd_;
                frameEnd_ = FrameStart(levels_.FrameMeanSquares.size() + 1, levels_.Rate);
            }
        }
        buffer_.clear();
    }

    Resampler resampler_;
    Biquad filter_;
    std::vector<float> buffer_;
    BandLevels levels_;
    double sum_ = 0;
    std::uint64_t samples_ = 0;
    std::uint64_t frameFrom_ = 0;
    std::uint64_t frameEnd_;
};

}  // namespace

const std::vector<float>& Analysis::FramesAt(std::uint32_t rate) const {
    for (const BandLevels& band : Bands) {
        if (band.Rate == rate) {
            return band.FrameMeanSquares;
        }
    }
    throw std::logic_error("no levels measured at " + std::to_string(rate) + " Hz");
}

Analysis Analyse(AudioSource& source, ChannelChoice channel,
                 const std::vector<std::uint32_t>& rates, ProgressMeter& progress) {
    const InputFacts& facts = source.Facts();
    const auto channels = static_cast<std::size_t>(facts.Channels);
    const std::uint32_t rate = facts.SampleRate;
    const auto limit = static_cast<std::uint64_t>(kMaxInputSeconds * rate);
    const double expected = std::min(source.StatedSeconds(), kMaxInputSeconds) * rate;
    const BiquadCoefficients highPass = ButterworthHighPass(kHighPassHz, rate);

    Analysis result;
    result.ChannelEnergy.assign(channels, 0.0);
    std::vector<Biquad> filters(channels, Biquad(highPass));
    std::vector<std::unique_ptr<BandMeter>> meters;
    for (const std::uint32_t outRate : rates) {
        meters.push_back(std::make_unique<BandMeter>(rate, outRate));
    }
    std::vector<float> chosen;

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
        chosen.resize(take);
        for (std::size_t i = 0; i < take; ++i) {
            double mix = 0;
            double sum = 0;
            for (std::size_t c = 0; c < channels; ++c) {
                const float x = data[c][i];
                result.Peak = std::max(result.Peak, std::fabs(x));
                const double y = filters[c].Step(x);
                result.ChannelEnergy[c] += y * y;
                mix += y;
                sum += x;
            }
            mix /= static_cast<double>(channels);
            result.MixEnergy += mix * mix;
            // The same signal the second pass renders.
            chosen[i] = channel ? data[*channel][i]
                                : static_cast<float>(sum / static_cast<double>(channels));
        }
        result.Samples += take;
        for (auto& meter : meters) {
            meter->Push(chosen.data(), take);
        }
        if (take < count) {
            result.Capped = true;
            return false;
        }
        return progress.Report(expected > 0 ? static_cast<double>(result.Samples) / expected : 0);
    });
    progress.ThrowIfCancelled();
    for (auto& meter : meters) {
        result.Bands.push_back(meter->Finish());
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
