/*
 * Checks the speech finder on per-frame mean squares built from dB levels. The Frames builder
 * produces the float vector that FindSpeech and ActivityThreshold read. Each table case pairs such
 * a vector with the expected [first, end) frame range, or with no speech at all. The last test
 * checks how KeptSamples turns a frame range into a sample range with margins, clamped to the
 * signal, and where FrameStart places frames.
 */
#include "convert/SilenceTrim.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gl7 {
namespace {

// Frame mean squares from levels in dB; -inf stays digital silence.
class Frames {
  public:
    Frames& Add(std::size_t count, double db) {
        for (std::size_t k = 0; k < count; ++k) {
            // Levels are power ratios, so a level becomes 10^(dB/10): -20 dB gives 0.01 and 0 dB
            // gives 1.
            levels_.push_back(std::isinf(db) ? 0.0f : static_cast<float>(std::pow(10.0, db / 10)));
        }
        return *this;
    }
    // A level moving from `fromDb` to `toDb` over `count` frames.
    Frames& Ramp(std::size_t count, double fromDb, double toDb) {
        // Both ends are included, and each step is (toDb − fromDb)/(count − 1). Ramp(40, -25, -58)
        // falls about 0.846 dB a frame, so frame 23 is near -44.5 dB and frame 24 near -45.3 dB.
        // That is why the 5 dB-over-floor case ends at 100 + 200 + 24 = 324.
        for (std::size_t k = 0; k < count; ++k) {
            Add(1,
                fromDb + (toDb - fromDb) * static_cast<double>(k) / static_cast<double>(count - 1));
        }
        return *this;
    }
    // Alternating levels, `on` frames loud and `off` quiet, `times` times.
    Frames& Bursts(std::size_t times, std::size_t on, double onDb, std::size_t off, double offDb) {
        for (std::size_t k = 0; k < times; ++k) {
            // Each round appends `off` quiet frames even after the last burst, so the expected end
            // drops one `off`: 10 rounds of 20 + 15 frames end the speech at 100 + 350 − 15.
            Add(on, onDb).Add(off, offDb);
        }
        return *this;
    }
    const std::vector<float>& levels() const { return levels_; }

  private:
    std::vector<float> levels_;
};

constexpr double kSilence = -INFINITY;

struct SpeechCase {
    const char* name;
    Frames frames;
    std::optional<std::pair<std::size_t, std::size_t>> expected;  // [first, end) frames
};

TEST(SilenceTrimTest, FindsTheMessage) {
    const SpeechCase cases[] = {
        {"speech in noise", Frames().Add(100, -60).Add(200, -20).Add(150, -60),
         std::pair{100, 300}},
        {"speech in digital silence", Frames().Add(100, kSilence).Add(200, -20).Add(150, kSilence),
         std::pair{100, 300}},
        {"a click before the speech is not its start",
         Frames().Add(50, -60).Add(1, 0).Add(49, -60).Add(200, -20).Add(100, -60),
         std::pair{100, 300}},
        {"a soft ending stays in while over the noise",
         Frames().Add(100, -70).Add(200, -20).Ramp(40, -25, -58).Add(100, -70),
         std::pair{100, 340}},
        {"the ending is followed down to 5 dB over the noise floor",
         Frames().Add(100, -50).Add(200, -20).Ramp(40, -25, -58).Add(100, -50),
         std::pair{100, 324}},  // -45: the ramp is over it for 24 frames
        {"an onset rising slowly out of the noise stays in",
         Frames().Add(100, -50).Ramp(30, -48, -21).Add(200, -20).Add(100, -50),
         std::pair{104, 330}},  // over -45 from its fifth frame
        {"pauses inside speech are kept",
         Frames().Add(100, -60).Bursts(10, 20, -20, 15, -60).Add(100, -60),
         std::pair{100, 100 + 10 * 35 - 15}},
        {"five active frames in ten are a breath, not speech",
         Frames().Add(100, -60).Bursts(20, 5, -20, 5, -60).Add(100, -60), std::nullopt},
        {"speech at the very start and end", Frames().Add(200, -20).Add(100, -60).Add(8, -20),
         std::pair{0, 308}},
        {"digital silence only", Frames().Add(300, kSilence), std::nullopt},
        {"a steady noise only", Frames().Bursts(150, 1, -40, 1, -41), std::nullopt},
        {"nothing at all", Frames(), std::nullopt},
    };
    // ASSERT_EQ stops the whole test at the first case whose presence of speech differs, so the
    // range is read only when both sides have one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FrameRange> found = FindSpeech(c.frames.levels());
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->First, c.expected->first);
            EXPECT_EQ(found->End, c.expected->second);
        }
    }
}

TEST(SilenceTrimTest, ThresholdFollowsTheNoiseFloorButNotBelowFiftyUnderTheLoudest) {
    // Floor -60 (the 10th percentile), loudest -20: max(-50, -70) = -50.
    EXPECT_NEAR(ActivityThreshold(Frames().Add(50, -60).Add(50, -20).levels()), -50, 1e-4);
    // Floor -90: the loudest frame's -50 dB wins.
    EXPECT_NEAR(ActivityThreshold(Frames().Add(50, -90).Add(50, -20).levels()), -70, 1e-4);
}

// At 48 kHz frames are 480 samples, so frame 100 starts at 48000 and frame 300 at 144000. From
// frame 5 at 2400, the 100 ms lead would go below zero and is clamped to 0. The end, 144000 +
// 12000, passes the 145000-sample signal and is clamped to its length.
TEST(SilenceTrimTest, MarginsAroundTheSpeechWithinTheSignal) {
    // 48 kHz: frame k starts at 480 k.
    const SampleRange inside = KeptSamples(FrameRange{100, 300}, 48000, 20 * 48000);
    EXPECT_EQ(inside.First, 48000u - 4800u);      // 100 ms before
    EXPECT_EQ(inside.End, 3u * 48000u + 12000u);  // 250 ms after
    const SampleRange edges = KeptSamples(FrameRange{5, 300}, 48000, 3 * 48000 + 1000);
    EXPECT_EQ(edges.First, 0u);
    EXPECT_EQ(edges.End, 3u * 48000u + 1000u);
    // 11025 Hz: frames are 110 or 111 samples, placed without drift.
    EXPECT_EQ(FrameStart(100, 11025), 11025u);
    EXPECT_EQ(FrameStart(1, 11025), 110u);
    EXPECT_EQ(FrameStart(3, 11025), 330u);
}

}  // namespace
}  // namespace gl7
