#include "convert/Dynamics.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace gl7 {
namespace {

constexpr double kLookAheadSeconds = 0.005;
constexpr double kReleaseSeconds = 0.060;
// A gain this close to 1 is 1: a release never quite ends by itself.
constexpr double kRecovered = 1.0 - 1e-4;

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

double LimitPeaks(std::vector<float>& signal, std::uint32_t rate, double depthDb) {
    const float peak = PeakOf(signal);
    if (peak <= 0 || signal.empty()) {
        return 0;
    }
    const double ceiling = peak * std::pow(10.0, -depthDb / 20.0);
    const std::size_t n = signal.size();
    const auto reach = static_cast<std::size_t>(std::lround(kLookAheadSeconds * rate));

    // The gain each sample needs on its own.
    std::vector<float> gain(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = std::fabs(signal[i]);
        gain[i] = x > ceiling ? static_cast<float>(ceiling / x) : 1.0f;
    }
    // The least of those within `reach` on either side (a sliding minimum),
    // then recovering no faster than the release allows.
    std::vector<float> held(n);
    std::deque<std::size_t> window;  // indices of rising gains
    std::size_t next = 0;
    const double release = std::exp(-1.0 / (kReleaseSeconds * rate));
    double recovering = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        for (; next < n && next <= i + reach; ++next) {
            while (!window.empty() && gain[window.back()] >= gain[next]) {
                window.pop_back();
            }
            window.push_back(next);
        }
        while (window.front() + reach < i) {
            window.pop_front();
        }
        recovering = 1.0 - (1.0 - recovering) * release;
        if (recovering > kRecovered) {
            recovering = 1.0;
        }
        recovering = std::min<double>(gain[window.front()], recovering);
        held[i] = static_cast<float>(recovering);
    }
    // Averaged over the same reach, so the gain moves smoothly. Every value
    // in the average lies within `reach` of sample i, and each of them is at
    // most what sample i needs: the average is too.
    double sum = 0;
    std::size_t from = 0;
    std::size_t to = 0;  // the average runs over held[from, to)
    for (std::size_t i = 0; i < n; ++i) {
        for (; to < n && to <= i + reach; ++to) {
            sum += held[to];
        }
        for (; from + reach < i; ++from) {
            sum -= held[from];
        }
        const double g = std::min(1.0, sum / static_cast<double>(to - from));
        signal[i] = static_cast<float>(signal[i] * g);
    }
    const float limited = PeakOf(signal);
    return limited > 0 ? 20.0 * std::log10(peak / limited) : 0.0;
}

}  // namespace gl7
