#include "convert/BandDecimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace gl7 {
namespace {

// Four floats in one register: the compiler's vector extension, which every
// x86-64 and ARM64 target carries out with its own SIMD instructions.
using Float4 = float __attribute__((vector_size(16)));

Float4 Load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Stopband of every stage. A tone as loud as the loudest speech comes out at
// least 60 dB under it, which the speech detector's floor (never lower than
// 50 dB under the loudest frame) no longer sees; Kaiser's estimate of the
// length falls a little short, hence the 3 dB more asked for.
constexpr double kStopbandDb = 63.0;
// The part of the band that passes whole; from there to the edge the filter
// rolls off. Speech has little over three quarters of the low rate's band,
// and the narrower the roll-off, the longer the filter.
constexpr double kPassShare = 0.75;
// A halving is cheap while its roll-off, from the edge to the halved rate less
// the edge, spans at least this share of the rate.
constexpr double kHalvingRollOff = 0.15;

// Kaiser's estimate of the odd length that reaches kStopbandDb over a roll-off
// of `width` (a share of the rate).
std::size_t KaiserLength(double width) {
    const double taps = (kStopbandDb - 7.95) / (2.285 * 2 * std::numbers::pi * width);
    auto n = static_cast<std::size_t>(std::ceil(taps)) + 1;
    return n | 1;
}

// A windowed-sinc low-pass cutting at `cutoff` (a share of the rate), its DC
// gain exactly 1.
std::vector<float> KaiserLowPass(std::size_t length, double cutoff) {
    const double beta = 0.1102 * (kStopbandDb - 8.7);
    const double centre = static_cast<double>(length - 1) / 2;
    const double norm = std::cyl_bessel_i(0.0, beta);
    std::vector<double> taps(length);
    double sum = 0;
    for (std::size_t k = 0; k < length; ++k) {
        const double t = static_cast<double>(k) - centre;
        const double sinc =
            t == 0 ? 2 * cutoff
                   : std::sin(2 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        const double r = t / centre;
        taps[k] = sinc * std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
        sum += taps[k];
    }
    std::vector<float> out(length);
    for (std::size_t k = 0; k < length; ++k) {
        out[k] = static_cast<float>(taps[k] / sum);
    }
    return out;
}

// Halves `rate`, leaving what lies under `edgeHz` untouched and letting
// nothing fold back under it.
FirDecimator HalfBand(double rate, double edgeHz) {
    std::size_t length = KaiserLength((rate / 2 - 2 * edgeHz) / rate);
    // A half-band filter's length is 3 modulo 4: its outermost taps are not zero.
    while (length % 4 != 3) {
        ++length;
    }
    std::vector<float> taps = KaiserLowPass(length, 0.25);
    const std::size_t centre = (length - 1) / 2;
    for (std::size_t k = 0; k < length; ++k) {
        // Every second tap is zero in theory; make it so in practice.
        if (k != centre && (k + centre) % 2 == 0) {
            taps[k] = 0.0f;
        }
    }
    return FirDecimator(std::move(taps), 2);
}

}  // namespace

FirDecimator::FirDecimator(std::vector<float> taps, std::size_t factor)
    : factor_(factor), length_(taps.size()) {
    if (factor == 0 || length_ % 2 == 0) {
        throw std::invalid_argument("a centred decimator needs an odd length and a factor");
    }
    for (std::size_t p = 0; p < factor; ++p) {
        std::vector<float> phase;
        for (std::size_t k = p; k < length_; k += factor) {
            phase.push_back(taps[k]);
        }
        const auto first = std::find_if(phase.begin(), phase.end(), [](float t) { return t != 0; });
        const auto last =
            std::find_if(phase.rbegin(), phase.rend(), [](float t) { return t != 0; });
        Phase kept;
        if (first != phase.end()) {
            kept.First = static_cast<std::size_t>(first - phase.begin());
            kept.Taps.assign(first, last.base());
            kept.Symmetric = std::equal(kept.Taps.begin(), kept.Taps.end(), kept.Taps.rbegin());
        }
        phases_.push_back(std::move(kept));
    }
    samples_.resize(factor);
}

void FirDecimator::Push(const float* samples, std::size_t count, std::vector<float>& out) {
    if (count == 0) {
        return;
    }
    if (!started_) {
        const std::vector<float> held(length_ / 2, samples[0]);
        Append(held.data(), held.size());
        started_ = true;
    }
    Append(samples, count);
    last_ = samples[count - 1];
    Emit(out);
}

void FirDecimator::Finish(std::vector<float>& out) {
    if (!started_) {
        return;
    }
    const std::vector<float> held(length_ / 2, last_);
    Append(held.data(), held.size());
    Emit(out);
}

void FirDecimator::Append(const float* samples, std::size_t count) {
    for (std::size_t p = 0; p < factor_; ++p) {
        samples_[p].resize((buffered_ + count + factor_ - 1 - p) / factor_);
    }
    std::size_t i = 0;
    std::size_t phase = buffered_ % factor_;
    std::size_t at = buffered_ / factor_;
    for (; i < count && phase != 0; ++i) {
        samples_[phase][at] = samples[i];
        if (++phase == factor_) {
            phase = 0;
            ++at;
        }
    }
    if (factor_ == 2) {
        float* even = samples_[0].data() + at;
        float* odd = samples_[1].data() + at;
        for (; i + 2 <= count; i += 2, ++at) {
            *even++ = samples[i];
            *odd++ = samples[i + 1];
        }
    } else {
        for (; i + factor_ <= count; i += factor_, ++at) {
            for (std::size_t p = 0; p < factor_; ++p) {
                samples_[p][at] = samples[i + p];
            }
        }
    }
    for (std::size_t p = 0; i < count; ++i, ++p) {
        samples_[p][at] = samples[i];
    }
    buffered_ += count;
}

namespace {

// Adds one phase's share to outputs [0, count) of `y` (count a multiple of
// 4): output j takes the phase's samples x[j], x[j + 1], ... Sixteen outputs
// at a time where it can, so each tap is fetched once for four registers.
void AddPhase(const float* x, const std::vector<float>& taps, bool symmetric, float* y,
              std::size_t count) {
    const std::size_t length = taps.size();
    const std::size_t pairs = symmetric ? length / 2 : 0;
    const bool middle = symmetric && length % 2 == 1;
    const std::size_t single = symmetric ? 0 : length;
    std::size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        Float4 a0 = Load4(y + j), a1 = Load4(y + j + 4), a2 = Load4(y + j + 8),
               a3 = Load4(y + j + 12);
        const float* s = x + j;
        for (std::size_t m = 0; m < pairs; ++m) {
            const float t = taps[m];
            const float* u = s + m;
            const float* v = s + length - 1 - m;
            a0 += t * (Load4(u) + Load4(v));
            a1 += t * (Load4(u + 4) + Load4(v + 4));
            a2 += t * (Load4(u + 8) + Load4(v + 8));
            a3 += t * (Load4(u + 12) + Load4(v + 12));
        }
        if (middle) {
            const float t = taps[pairs];
            const float* u = s + pairs;
            a0 += t * Load4(u);
            a1 += t * Load4(u + 4);
            a2 += t * Load4(u + 8);
            a3 += t * Load4(u + 12);
        }
        for (std::size_t m = 0; m < single; ++m) {
            const float t = taps[m];
            const float* u = s + m;
            a0 += t * Load4(u);
            a1 += t * Load4(u + 4);
            a2 += t * Load4(u + 8);
            a3 += t * Load4(u + 12);
        }
        std::memcpy(y + j, &a0, sizeof a0);
        std::memcpy(y + j + 4, &a1, sizeof a1);
        std::memcpy(y + j + 8, &a2, sizeof a2);
        std::memcpy(y + j + 12, &a3, sizeof a3);
    }
    for (; j < count; j += 4) {
        Float4 a = Load4(y + j);
        for (std::size_t m = 0; m < length; ++m) {
            a += taps[m] * Load4(x + j + m);
        }
        std::memcpy(y + j, &a, sizeof a);
    }
}

}  // namespace

void FirDecimator::Emit(std::vector<float>& out) {
    if (buffered_ < length_) {
        return;
    }
    const std::size_t outputs = (buffered_ - length_) / factor_ + 1;
    const std::size_t before = out.size();
    out.resize(before + outputs);
    float* y = out.data() + before;
    const std::size_t whole = outputs / 4 * 4;
    for (std::size_t p = 0; p < factor_; ++p) {
        const Phase& phase = phases_[p];
        if (!phase.Taps.empty()) {
            AddPhase(samples_[p].data() + phase.First, phase.Taps, phase.Symmetric, y, whole);
        }
    }
    for (std::size_t j = whole; j < outputs; ++j) {
        float sum = 0;
        for (std::size_t p = 0; p < factor_; ++p) {
            const Phase& phase = phases_[p];
            const float* x = samples_[p].data() + phase.First + j;
            for (std::size_t m = 0; m < phase.Taps.size(); ++m) {
                sum += phase.Taps[m] * x[m];
            }
        }
        y[j] = sum;
    }
    for (std::vector<float>& phase : samples_) {
        phase.erase(phase.begin(), phase.begin() + static_cast<std::ptrdiff_t>(outputs));
    }
    buffered_ -= outputs * factor_;
}

std::size_t DecimatorChain::Factor() const {
    std::size_t factor = 1;
    for (const FirDecimator& stage : stages_) {
        factor *= stage.Factor();
    }
    return factor;
}

void DecimatorChain::Push(const float* samples, std::size_t count, std::vector<float>& out) {
    PushFrom(0, samples, count, out);
}

void DecimatorChain::Finish(std::vector<float>& out) {
    for (std::size_t s = 0; s < stages_.size(); ++s) {
        std::vector<float> rest;
        stages_[s].Finish(rest);
        PushFrom(s + 1, rest.data(), rest.size(), out);
    }
}

void DecimatorChain::PushFrom(std::size_t first, const float* samples, std::size_t count,
                              std::vector<float>& out) {
    const float* in = samples;
    std::size_t n = count;
    for (std::size_t s = first; s < stages_.size(); ++s) {
        if (s + 1 == stages_.size()) {
            stages_[s].Push(in, n, out);
            return;
        }
        std::vector<float>& next = between_[s % 2];
        next.clear();
        stages_[s].Push(in, n, next);
        in = next.data();
        n = next.size();
    }
    out.insert(out.end(), in, in + n);
}

BandPlan PlanBand(double rate, double edgeHz) {
    BandPlan plan;
    double r = rate;
    if (edgeHz < r / 2) {
        while (r / 2 - 2 * edgeHz >= kHalvingRollOff * r) {
            plan.Halvings.Add(HalfBand(r, edgeHz));
            r /= 2;
        }
    }
    plan.HalvedRate = r;
    if (edgeHz < r / 2) {
        // The lowest rate the band fits in without folding back.
        const auto factor = std::max<std::size_t>(1, static_cast<std::size_t>(r / (2 * edgeHz)));
        const double width = (1 - kPassShare) * edgeHz / r;
        plan.Edge.Add(FirDecimator(
            KaiserLowPass(KaiserLength(width), (1 + kPassShare) / 2 * edgeHz / r), factor));
    }
    plan.Rate = plan.HalvedRate / static_cast<double>(plan.Edge.Factor());
    return plan;
}

}  // namespace gl7
