#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gl7 {

// The detector looks at 10 ms frames. Frame k of a signal at `rate` covers the
// samples from FrameStart(k, rate) up to FrameStart(k + 1, rate).
inline constexpr int kFramesPerSecond = 100;
std::uint64_t FrameStart(std::uint64_t frame, std::uint32_t rate);

// Where a frame counts as sounding: 10 dB over the noise floor (the 10th
// percentile of the frames' levels), and never lower than 50 dB under the
// loudest frame. Levels are mean squares; digital silence is 0.
double ActivityThreshold(const std::vector<float>& meanSquares);
// Where the frames next to the message still belong to it: 4 dB over the floor,
// and never lower than 50 dB under the loudest frame.
double HoldThreshold(const std::vector<float>& meanSquares);
std::vector<bool> ActiveFrames(const std::vector<float>& meanSquares);

// The frames that hold the message: it starts at the first active frame of the
// first ten frames with at least six active, and ends at the last active frame
// of the last such ten. A click or a breath alone never starts it. From there
// it is widened on both sides while the frames stay a few dB over the noise
// floor: an onset or a soft ending that rises out of the noise more slowly
// than the threshold stays in. Empty when nothing qualifies (silence or a
// steady noise).
struct FrameRange {
    std::size_t First = 0;
    std::size_t End = 0;  // one past the last
};
std::optional<FrameRange> FindSpeech(const std::vector<float>& meanSquares);

// Margins kept around the message.
inline constexpr double kLeadSeconds = 0.100;
inline constexpr double kTailSeconds = 0.250;

// The samples to keep of `totalSamples` at `rate`: the speech's frames
// widened by the margins, within the signal.
struct SampleRange {
    std::uint64_t First = 0;
    std::uint64_t End = 0;
};
SampleRange KeptSamples(const FrameRange& speech, std::uint32_t rate, std::uint64_t totalSamples);

}  // namespace gl7
