#pragma once

#include <cstdint>
#include <vector>

namespace gl7 {

// The mean square of each 10 ms frame of `signal` at `rate`.
std::vector<float> FrameMeanSquares(const std::vector<float>& signal, std::uint32_t rate);

// Full scale (-1..1) to unsigned 8-bit samples (128 is zero) by rounding.
// With `dither`, triangular noise of one step either way is added before
// rounding where the message sounds, so quiet fades do not turn into steps;
// pauses are rounded plainly and stay clean. The dither is the same on every
// run (fixed seed), so equal inputs give equal files.
std::vector<std::uint8_t> ToUnsigned8(const std::vector<float>& signal, std::uint32_t rate,
                                      bool dither);

}  // namespace gl7
