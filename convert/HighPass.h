#pragma once

#include <cstddef>
#include <vector>

namespace gl7 {

// Rumble, hum and DC sit under this; speech's useful part is above it.
inline constexpr double kHighPassHz = 100.0;

struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // a0 is 1
};

// A second-order Butterworth high-pass (bilinear transform, pre-warped).
BiquadCoefficients ButterworthHighPass(double cutoffHz, double rate);

// One biquad run forward sample by sample (transposed direct form II).
class Biquad {
  public:
    explicit Biquad(const BiquadCoefficients& c) : c_(c) {}

    // Puts the state where a long run of `x` would have left it, so a signal
    // that starts away from zero (DC) does not start with a step.
    void Settle(double x);

    double Step(double x) {
        const double y = c_.b0 * x + z1_;
        z1_ = c_.b1 * x - c_.a1 * y + z2_;
        z2_ = c_.b2 * x - c_.a2 * y;
        return y;
    }

  private:
    BiquadCoefficients c_;
    double z1_ = 0;
    double z2_ = 0;
};

// Runs the filter forward and then backward over `signal`, so nothing moves in
// time: a causal high-pass raises speech peaks by a few dB, which normalising
// would then take off the loudness. The ends are extended by `padding`
// samples mirrored through the end sample, which carries the signal's level
// and slope past the edge instead of a jump.
void FilterZeroPhase(std::vector<float>& signal, const BiquadCoefficients& c, std::size_t padding);

}  // namespace gl7
