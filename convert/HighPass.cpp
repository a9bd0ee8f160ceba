/*
 * Builds Butterworth high-pass coefficients and runs them through a biquad twice, forward and then
 * backward, over a padded copy, so the filtered signal keeps its timing. Settle primes each pass
 * with the end value that pass starts from.
 */
#include "convert/HighPass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gl7 {

BiquadCoefficients ButterworthHighPass(double cutoffHz, double rate) {
    // Pre-warping through tan places the digital filter's -3 dB point exactly at cutoffHz.
    const double k = std::tan(std::numbers::pi * cutoffHz / rate);
    const double q = std::numbers::sqrt2 / 2;
    const double norm = 1.0 / (1.0 + k / q + k * k);
    BiquadCoefficients c;
    c.b0 = norm;
    c.b1 = -2.0 * norm;
    c.b2 = norm;
    c.a1 = 2.0 * (k * k - 1.0) * norm;
    c.a2 = (1.0 - k / q + k * k) * norm;
    return c;
}

void Biquad::Settle(double x) {
    // Steady state for a constant input x: y = (b0+b1+b2)/(1+a1+a2) * x.
    const double y = (c_.b0 + c_.b1 + c_.b2) / (1.0 + c_.a1 + c_.a2) * x;
    z2_ = c_.b2 * x - c_.a2 * y;
    z1_ = c_.b1 * x - c_.a1 * y + z2_;
}

void FilterZeroPhase(std::vector<float>& signal, const BiquadCoefficients& c, std::size_t padding) {
    const std::size_t n = signal.size();
    if (n == 0) {
        return;
    }
    const std::size_t pad = std::min(padding, n - 1);
    std::vector<double> work(n + 2 * pad);
    const double first = signal.front();
    const double last = signal.back();
    for (std::size_t k = 0; k < pad; ++k) {
        // Odd reflection through the end sample: for 1,2,3 with pad 2 the work buffer becomes
        // -1,0,1,2,3,4,5.
        work[pad - 1 - k] = 2.0 * first - signal[k + 1];
        work[pad + n + k] = 2.0 * last - signal[n - 2 - k];
    }
    std::copy(signal.begin(), signal.end(), work.begin() + static_cast<std::ptrdiff_t>(pad));

    Biquad forward(c);
    forward.Settle(work.front());
    for (double& x : work) {
        x = forward.Step(x);
    }
    Biquad backward(c);
    backward.Settle(work.back());
    for (auto it = work.rbegin(); it != work.rend(); ++it) {
        *it = backward.Step(*it);
    }
    for (std::size_t k = 0; k < n; ++k) {
        signal[k] = static_cast<float>(work[pad + k]);
    }
}

}  // namespace gl7
