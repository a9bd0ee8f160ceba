/*
 * Turns full-scale float samples into unsigned 8-bit ones, optionally with triangular dither. The
 * dither is applied only in frames that ActiveFrames marks as sounding. FrameMeanSquares supplies
 * the per-frame energies for that decision, using the frame boundaries from FrameStart.
 */
#include "convert/Quantize.h"

#include <algorithm>
#include <cmath>

#include "convert/SilenceTrim.h"

namespace gl7 {
namespace {

constexpr double kSteps = 128.0;  // steps from zero to full scale

// Small, fast and reproducible; quality beyond that does not matter for dither.
class XorShift {
  public:
    double Uniform() {  // [0, 1)
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // The top 53 bits scaled by 2^-53 give a double in [0, 1), with every value exactly
        // representable.
        return static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }

  private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

std::uint8_t Round8(double steps) {
    if (!std::isfinite(steps)) {
        return static_cast<std::uint8_t>(kSteps);  // never a full-scale click
    }
    // Shifting by 128 puts zero at mid-code: -1.0 gives 0, 0 gives 128, and +1.0 would give 256,
    // which the clamp holds at 255.
    return static_cast<std::uint8_t>(std::clamp(std::lround(steps + kSteps), 0L, 255L));
}

}  // namespace

std::vector<float> FrameMeanSquares(const std::vector<float>& signal, std::uint32_t rate) {
    std::vector<float> frames;
    for (std::uint64_t k = 0;; ++k) {
        const std::uint64_t from = FrameStart(k, rate);
        const std::uint64_t to = std::min<std::uint64_t>(FrameStart(k + 1, rate), signal.size());
        if (from >= signal.size()) {
            break;
        }
        double sum = 0;
        for (std::uint64_t i = from; i < to; ++i) {
            sum += static_cast<double>(signal[i]) * signal[i];
        }
        // The last frame may be short, and dividing by its own length keeps its mean comparable.
        // An empty signal gives no frames.
        frames.push_back(static_cast<float>(sum / static_cast<double>(to - from)));
    }
    return frames;
}

std::vector<std::uint8_t> ToUnsigned8(const std::vector<float>& signal, std::uint32_t rate,
                                      bool dither) {
    std::vector<std::uint8_t> out(signal.size());
    if (!dither) {
        for (std::size_t i = 0; i < signal.size(); ++i) {
            out[i] = Round8(signal[i] * kSteps);
        }
        return out;
    }
    const std::vector<bool> active = ActiveFrames(FrameMeanSquares(signal, rate));
    XorShift noise;
    for (std::size_t k = 0; k < active.size(); ++k) {
        const std::uint64_t from = FrameStart(k, rate);
        const std::uint64_t to = std::min<std::uint64_t>(FrameStart(k + 1, rate), signal.size());
        for (std::uint64_t i = from; i < to; ++i) {
            // The difference of two uniform values is triangular over (-1, 1) steps, peaking at 0.
            const double tpdf = active[k] ? noise.Uniform() - noise.Uniform() : 0.0;
            out[i] = Round8(signal[i] * kSteps + tpdf);
        }
    }
    return out;
}

}  // namespace gl7
