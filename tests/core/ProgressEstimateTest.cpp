/*
 * Checks ProgressEstimate, which takes an optional start time and then each confirmed block number
 * with the block total and its time. It reports the last block, bytes at 128 per block, a pace in
 * bytes per second and the seconds left. DurationText's rounding into minutes and seconds is
 * checked too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/ProgressEstimate.h"

namespace gl7 {
namespace {

struct Confirmed {
    std::uint32_t block;
    double seconds;
};

// Blocks `from` to `to` confirmed `each` seconds apart, the first at `first`.
std::vector<Confirmed> Steady(std::uint32_t from, std::uint32_t to, double first, double each) {
    std::vector<Confirmed> points;
    for (std::uint32_t b = from; b <= to; ++b) {
        points.push_back({b, first + (b - from) * each});
    }
    return points;
}

std::vector<Confirmed> Join(std::vector<Confirmed> a, const std::vector<Confirmed>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected figures follow the latest gaps between confirmations. Just after a 30 s pause,
// block 51 gives 128 / 30 bytes per second and 49 × 30 s left. One 0.1 s step later the pace is
// back at 1280 with 48 × 0.1 s left. With no start time, a single block has no interval, so both
// figures stay unknown.
TEST(ProgressEstimateTest, PaceAndTimeLeftFollowTheRecentBlocks) {
    const struct {
        const char* name;
        std::optional<double> start;
        std::vector<Confirmed> blocks;
        std::uint32_t of;
        std::optional<double> bytesPerSecond;  // empty: not known yet
        std::optional<double> secondsLeft;
    } rows[] = {
        {"frames 300 ms apart, half way", 0.0, Steady(1, 10, 0.3, 0.3), 20, 128 / 0.3, 3.0},
        {"fast line, half way", 2.0, Steady(1, 1024, 2.004, 0.004), 2048, 32000.0, 4.096},
        {"one block, no start: unknown", std::nullopt, {{1, 5.0}}, 20, std::nullopt, std::nullopt},
        {"one block after the start", 1.0, {{1, 1.5}}, 20, 256.0, 9.5},
        {"two blocks, no start", std::nullopt, {{1, 5.0}, {2, 5.5}}, 20, 256.0, 9.0},
        {"the last block: nothing left", 0.0, Steady(1, 20, 0.3, 0.3), 20, 128 / 0.3, 0.0},
        // A long silence in the middle weighs on the figure for one block only.
        {"just after a 30 s pause", 0.0, Join(Steady(1, 50, 0.1, 0.1), {{51, 35.0}}), 100,
         128 / 30.0, 49 * 30.0},
        {"one block after the pause", 0.0, Join(Steady(1, 50, 0.1, 0.1), Steady(51, 52, 35.0, 0.1)),
         100, 1280.0, 4.8},
        // The device slowed down: the older, faster blocks soon drop out.
        {"slowed down 30 s ago", 0.0, Join(Steady(1, 300, 0.1, 0.1), Steady(301, 450, 30.2, 0.2)),
         1000, 640.0, 550 * 0.2},
        // A run reported afresh (the count went back) starts a new pace.
        {"counted again from block 1", 0.0, Join(Steady(1, 10, 1.0, 1.0), Steady(1, 3, 20.0, 0.5)),
         10, 256.0, 3.5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProgressEstimate estimate;
        if (row.start) {
            estimate.Start(*row.start);
        }
        for (const Confirmed& c : row.blocks) {
            estimate.Block(c.block, row.of, c.seconds);
        }
        // After the count restarts from block 1, the last block is 3, not 10, so the bytes come to
        // 384.
        EXPECT_EQ(estimate.LastBlock(), row.blocks.back().block);
        EXPECT_EQ(estimate.Bytes(), std::uint64_t{row.blocks.back().block} * 128);
        ASSERT_EQ(estimate.BytesPerSecond().has_value(), row.bytesPerSecond.has_value());
        if (row.bytesPerSecond) {
            EXPECT_NEAR(*estimate.BytesPerSecond(), *row.bytesPerSecond,
                        1e-6 * *row.bytesPerSecond);
        }
        ASSERT_EQ(estimate.SecondsLeft().has_value(), row.secondsLeft.has_value());
        if (row.secondsLeft) {
            EXPECT_NEAR(*estimate.SecondsLeft(), *row.secondsLeft, 1e-6 + 1e-6 * *row.secondsLeft);
        }
    }
}

// Seconds round to the nearest whole, negatives show as 0, and minutes are not carried into hours:
// 59.5 becomes 1 min 0 s and 4500 becomes 75 min.
TEST(ProgressEstimateTest, DurationsInMinutesAndSeconds) {
    const struct {
        double seconds;
        const char* text;
    } rows[] = {
        {-3, "0 с"},    {0, "0 с"},          {0.4, "0 с"},      {42.6, "43 с"},
        {59.4, "59 с"}, {59.5, "1 мин 0 с"}, {65, "1 мин 5 с"}, {4500, "75 мин 0 с"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DurationText(row.seconds), row.text) << row.seconds;
    }
}

}  // namespace
}  // namespace gl7
