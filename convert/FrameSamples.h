#pragma once

#include <cstddef>
#include <vector>

struct AVFrame;

namespace gl7 {

// Copies every channel of a decoded frame into `channels` as float, full
// scale -1..1, whatever the decoder's sample format (8-bit unsigned, 16/32/64-
// bit signed, float, double; packed or planar). `channels` is resized to the
// frame's channel count and sample count. False for a format it does not know.
//
// Float samples that are not numbers (NaN, infinity) come from damaged data:
// they become 0 and are counted in `broken`, since one of them would turn
// every later output of the filters into noise. Finite floats are limited to
// kLargestSample, far beyond any real recording's overs.
inline constexpr float kLargestSample = 1000.0f;
bool FrameToFloat(const AVFrame& frame, std::vector<std::vector<float>>& channels,
                  std::size_t& broken);

}  // namespace gl7
