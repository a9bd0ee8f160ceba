#include "convert/Dynamics.h"

#include <algorithm>
#include <cmath>

namespace gl7 {
namespace {

constexpr double kThresholdDb = -20.0;  // under the peak
constexpr double kRatio = 3.0;
constexpr double kLookAheadSeconds = 0.010;
constexpr double kReleaseSeconds = 0.100;

double Smoothing(double seconds, std::uint32_t rate) {
    return std::exp(-1.0 / (seconds * rate));
}

}  // namespace

float PeakOf(const std::vector<float>& signal) {
    float peak = 0;
    for (const float x : signal) {
        peak = std::max(peak, std::fabs(x));
    }
    return peak;
}

double NormalisePeak(std::vector<float>& signal, double targetDb) {
    const float peak = PeakOf(signal);
    if (peak <= 0) {
        return 0;
    }
    const double gain = std::pow(10.0, targetDb / 20.0) / peak;
    for (float& x : signal) {
        x = static_cast<float>(x * gain);
    }
    return 20.0 * std::log10(gain);
}

void Compress(std::vector<float>& signal, std::uint32_t rate) {
    const float peak = PeakOf(signal);
    if (peak <= 0) {
        return;
    }
    // The envelope never lies under the signal: it jumps up to every sample
    // and falls away from it, slowly after it and quickly before it.
    const double after = Smoothing(kReleaseSeconds, rate);
    const double before = Smoothing(kLookAheadSeconds, rate);
    std::vector<float> envelope(signal.size());
    double level = 0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        level = std::max(static_cast<double>(std::fabs(signal[i])), level * after);
        envelope[i] = static_cast<float>(level);
    }
    level = 0;
    for (std::size_t i = signal.size(); i-- > 0;) {
        level = std::max(static_cast<double>(std::fabs(signal[i])), level * before);
        envelope[i] = std::max(envelope[i], static_cast<float>(level));
    }
    const double threshold = peak * std::pow(10.0, kThresholdDb / 20.0);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        if (envelope[i] > threshold) {
            // Over the threshold the level rises by 1/kRatio of what comes in.
            const double gain = std::pow(envelope[i] / threshold, 1.0 / kRatio - 1.0);
            signal[i] = static_cast<float>(signal[i] * gain);
        }
    }
}

}  // namespace gl7
