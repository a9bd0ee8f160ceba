#pragma once

#include <vector>

struct AVFrame;

namespace gl7 {

// Copies every channel of a decoded frame into `channels` as float, full
// scale -1..1, whatever the decoder's sample format (8-bit unsigned, 16/32/64-
// bit signed, float, double; packed or planar). `channels` is resized to the
// frame's channel count and sample count. False for a format it does not know.
bool FrameToFloat(const AVFrame& frame, std::vector<std::vector<float>>& channels);

}  // namespace gl7
