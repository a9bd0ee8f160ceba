#pragma once

#include <cstdint>
#include <vector>

namespace gl7 {

// The loudest sample is set this far under full scale: rounding to 8 bits
// then never clips, and the device's output stage keeps some room.
inline constexpr double kPeakTargetDb = -1.0;

// The largest magnitude in `signal`.
float PeakOf(const std::vector<float>& signal);

// Scales `signal` so its peak is at `targetDb` dBFS; returns the gain in dB.
// A signal of zeros stays as it is (gain 0).
double NormalisePeak(std::vector<float>& signal, double targetDb = kPeakTargetDb);

// How far the limiter brings the loudest peaks down: normalising afterwards
// raises the whole message by as much, the speech by nearly all of it.
inline constexpr double kLimitDepthDb = 6.0;

// A look-ahead peak limiter: every sample louder than `depthDb` under the
// peak is brought down to that level, and nothing else. The gain falls
// smoothly over the 5 ms before a peak (the whole message is at hand, so the
// limiter sees it coming; one that only looks back lets every onset through
// and normalising would give back what it took) and recovers over about
// 60 ms after it. A compressor lifts the pauses with the speech; a limiter
// leaves the level of everything under the peaks alone, so the background
// rises by at most the depth. Returns the reduction of the loudest peak in
// dB (0 for a signal of zeros).
double LimitPeaks(std::vector<float>& signal, std::uint32_t rate, double depthDb = kLimitDepthDb);

}  // namespace gl7
