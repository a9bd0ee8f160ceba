#include "convert/Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/BandDecimator.h"
#include "convert/ConvertTypes.h"
#include "convert/HighPass.h"
#include "convert/SilenceTrim.h"

namespace gl7 {
namespace {

constexpr double kCancelledMixDb = -12.0;

// The largest magnitude among `count` samples, four lanes at a time.
float PeakOf(const float* x, std::size_t count) {
    using Float4 = float __attribute__((vector_size(16)));
    Float4 high = {0, 0, 0, 0};
    Float4 low = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Float4 v;
        std::memcpy(&v, x + i, sizeof v);
        high = v > high ? v : high;
        low = v < low ? v : low;
    }
    float peak = 0;
    for (int lane = 0; lane < 4; ++lane) {
        peak = std::max({peak, high[lane], -low[lane]});
    }
    for (; i < count; ++i) {
        peak = std::max(peak, std::fabs(x[i]));
    }
    return peak;
}

// The high-pass for measuring: the same filter in direct form I, where the
// feedback from one output to the next is one multiply and one add long, so
// the long runs of the first pass are not held up waiting for it.
class MeasuringHighPass {
  public:
    explicit MeasuringHighPass(double rate) : c_(ButterworthHighPass(kHighPassHz, rate)) {}

    // As if `x` had always been there: a high-pass's output is then 0.
    void Settle(double x) {
        x1_ = x;
        x2_ = x;
        y1_ = 0;
        y2_ = 0;
    }

    double Step(double x) {
        const double rest = c_.b0 * x + c_.b1 * x1_ + c_.b2 * x2_ - c_.a2 * y2_;
        const double y = rest - c_.a1 * y1_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

  private:
    BiquadCoefficients c_;
    double x1_ = 0;
    double x2_ = 0;
    double y1_ = 0;
    double y2_ = 0;
};

// 10 ms frame levels of a signal brought to the band, after the high-pass.
// Its sample j stands for input sample j * step.
class FrameMeter {
  public:
    FrameMeter(double rate, std::size_t step, std::uint32_t inRate)
        : filter_(rate), step_(step), inRate_(inRate), frameEnd_(FrameStart(1, inRate)) {}

    void Push(const std::vector<float>& band) {
        if (band.empty()) {
            return;
        }
        if (position_ == 0) {
            filter_.Settle(band[0]);
        }
        // Kept in locals: the filter's state goes round the loop in registers.
        MeasuringHighPass filter = filter_;
        double sum = sum_;
        std::size_t count = count_;
        std::uint64_t position = position_;
        for (const float x : band) {
            if (position >= frameEnd_) {
                Close(sum, count);
                sum = 0;
                count = 0;
            }
            const double y = filter.Step(x);
            sum += y * y;
            ++count;
            position += step_;
        }
        filter_ = filter;
        sum_ = sum;
        count_ = count;
        position_ = position;
    }

    std::vector<float> Finish() {
        // The last, shorter frame counts too.
        if (count_ > 0) {
            Close(sum_, count_);
        }
        return std::move(frames_);
    }

  private:
    void Close(double sum, std::size_t count) {
        frames_.push_back(static_cast<float>(sum / static_cast<double>(count)));
        frameEnd_ = FrameStart(frames_.size() + 1, inRate_);
    }

    MeasuringHighPass filter_;
    std::size_t step_;
    std::uint32_t inRate_;
    std::vector<float> frames_;
    double sum_ = 0;
    std::size_t count_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t frameEnd_;
};

}  // namespace

Analysis Analyse(AudioSource& source, ChannelChoice channel, std::uint32_t bandRate,
                 ProgressMeter& progress) {
    const InputFacts& facts = source.Facts();
    const auto channels = static_cast<std::size_t>(facts.Channels);
    const std::uint32_t rate = facts.SampleRate;
    const auto limit = static_cast<std::uint64_t>(kMaxInputSeconds * rate);
    const double expected = std::min(source.StatedSeconds(), kMaxInputSeconds) * rate;

    // Every channel is halved on its own (the energies need each), the
    // chosen signal is made of the halved channels (the filters are linear)
    // and only it goes through the sharp last stage.
    BandPlan plan = PlanBand(rate, bandRate / 2.0);
    std::vector<DecimatorChain> halvings(channels, plan.Halvings);
    std::vector<std::vector<float>> halved(channels);
    FrameMeter meter(plan.Rate, plan.Halvings.Factor() * plan.Edge.Factor(), rate);
    std::vector<MeasuringHighPass> energyFilters(channels, MeasuringHighPass(plan.HalvedRate));
    std::vector<double> mixed;
    std::vector<float> chosen;
    std::vector<float> band;

    Analysis result;
    if (!channel && channels >= 2) {
        result.ChannelEnergy.assign(channels, 0.0);
    }
    bool settled = false;
    const auto measure = [&] {
        const std::size_t n = halved.empty() ? 0 : halved[0].size();
        if (n == 0) {
            return;
        }
        // The same signal the second pass renders.
        if (channel) {
            chosen.swap(halved[static_cast<std::size_t>(*channel)]);
        } else if (channels == 1) {
            chosen.swap(halved[0]);
        } else {
            // The energies, two channels at a time, their filters side by
            // side; the mean is made on the way.
            if (!settled) {
                for (std::size_t c = 0; c < channels; ++c) {
                    energyFilters[c].Settle(halved[c][0]);
                }
                settled = true;
            }
            const float share = 1.0f / static_cast<float>(channels);
            chosen.assign(n, 0.0f);
            mixed.assign(n, 0.0);
            for (std::size_t c = 0; c < channels; c += 2) {
                const bool pair = c + 1 < channels;
                MeasuringHighPass first = energyFilters[c];
                MeasuringHighPass second = energyFilters[pair ? c + 1 : c];
                const float* a = halved[c].data();
                const float* b = halved[pair ? c + 1 : c].data();
                const float bShare = pair ? share : 0.0f;
                double ea = 0;
                double eb = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const double ya = first.Step(a[i]);
                    const double yb = pair ? second.Step(b[i]) : 0.0;
                    ea += ya * ya;
                    eb += yb * yb;
                    mixed[i] += ya + yb;
                    chosen[i] += a[i] * share + b[i] * bShare;
                }
                energyFilters[c] = first;
                result.ChannelEnergy[c] += ea;
                if (pair) {
                    energyFilters[c + 1] = second;
                    result.ChannelEnergy[c + 1] += eb;
                }
            }
            double even = 0;
            double odd = 0;
            std::size_t i = 0;
            for (; i + 2 <= n; i += 2) {
                even += mixed[i] * mixed[i];
                odd += mixed[i + 1] * mixed[i + 1];
            }
            if (i < n) {
                even += mixed[i] * mixed[i];
            }
            result.MixEnergy += (even + odd) / static_cast<double>(channels * channels);
        }
        band.clear();
        plan.Edge.Push(chosen.data(), chosen.size(), band);
        meter.Push(band);
        for (std::vector<float>& h : halved) {
            h.clear();
        }
    };

    result.Read = source.Read([&](const float* const* data, std::size_t count) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, limit - result.Samples));
        for (std::size_t c = 0; c < channels; ++c) {
            result.Peak = std::max(result.Peak, PeakOf(data[c], take));
            halvings[c].Push(data[c], take, halved[c]);
        }
        measure();
        result.Samples += take;
        if (take < count) {
            result.Capped = true;
            return false;
        }
        return progress.Report(expected > 0 ? static_cast<double>(result.Samples) / expected : 0);
    });
    progress.ThrowIfCancelled();
    for (std::size_t c = 0; c < channels; ++c) {
        halvings[c].Finish(halved[c]);
    }
    measure();
    band.clear();
    plan.Edge.Finish(band);
    meter.Push(band);
    result.FrameMeanSquares = meter.Finish();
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
