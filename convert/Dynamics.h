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

// Gentle compression: the loud parts are brought down (3:1 above 20 dB under
// the peak), so that normalising afterwards lifts the speech as a whole. The
// whole message is at hand, so the gain looks ahead: it starts to fall 10 ms
// before a loud syllable and recovers over 100 ms after it. A compressor that
// only looks back lets every onset through at full level, and normalising
// would then give back what it took.
void Compress(std::vector<float>& signal, std::uint32_t rate);

}  // namespace gl7
