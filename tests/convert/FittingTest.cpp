/*
 * Tests how a message's length is fitted to the flash: the capacity from each chip, even sample
 * counts, the choice between the two rates, cutting when TrimEnd allows it, and the refusals. Each
 * table-driven test fills ConvertOptions, calls PlanFit and checks either the FitPlan it returns
 * or the error it throws. Seconds are compared as the strings operators see, with a decimal comma.
 */
#include "convert/Fitting.h"

#include <gtest/gtest.h>

#include "convert/ConvertError.h"
#include "convert/RussianNumbers.h"

namespace gl7 {
namespace {

struct CapacityCase {
    int chip;
    // Header included, so each chip's figure is CapacitySamples plus kWavHeaderBytes.
    std::uint32_t fileBytes;  // what may stand in the flash from the chip
    const char* at11025;      // seconds, to the nearest hundredth
    const char* at22050;
};

// The capacities operators are told: the flash from the chip on, header included.
const CapacityCase kCapacities[] = {
    {1, 262144, "23,77", "11,89"},
    {2, 196608, "17,83", "8,91"},
    {3, 131072, "11,88", "5,94"},
    {4, 65536, "5,94", "2,97"},
};

TEST(FittingTest, CapacityFromEachChip) {
    for (const auto& c : kCapacities) {
        SCOPED_TRACE(c.chip);
        EXPECT_EQ(CapacitySamples(c.chip) + kWavHeaderBytes, c.fileBytes);
        EXPECT_EQ(SecondsNear(CapacitySeconds(c.chip, kRateLow)), c.at11025);
        EXPECT_EQ(SecondsNear(CapacitySeconds(c.chip, kRateHigh)), c.at22050);
    }
}

TEST(FittingTest, SampleCountsAreEven) {
    EXPECT_EQ(SamplesFor(1.0, kRateLow), 11026u);  // 11025 made even upwards
    EXPECT_EQ(SamplesFor(1.0, kRateHigh), 22050u);
    EXPECT_EQ(SamplesFor(0.0, kRateHigh), 0u);
}

struct PlanCase {
    const char* name;
    double seconds;
    int chip;
    // std::nullopt leaves the rate to PlanFit, which RateChosen then reports.
    std::optional<std::uint32_t> rate;
    bool trimEnd;
    std::uint32_t expectedRate;
    bool cut;
};

// With no rate asked, 22050 Hz is taken if it fits and 11025 Hz otherwise: 11.88 s fits chip 1 at
// 22050 Hz, 11.90 s does not; chip 4 draws the same line between 2.97 and 2.98 s.
const PlanCase kPlans[] = {
    {"fits at 22050 from chip 1", 11.88, 1, std::nullopt, false, kRateHigh, false},
    {"too long for 22050: 11025 chosen", 11.90, 1, std::nullopt, false, kRateLow, false},
    {"chip 4 at 22050", 2.97, 4, std::nullopt, false, kRateHigh, false},
    {"chip 4 falls back", 2.98, 4, std::nullopt, false, kRateLow, false},
    {"asked 11025 although 22050 fits", 1.0, 1, kRateLow, false, kRateLow, false},
    {"asked 22050, cut to fit", 12.67, 1, kRateHigh, true, kRateHigh, true},
    {"nothing fits, cut at 11025", 30.0, 1, std::nullopt, true, kRateLow, true},
};

TEST(FittingTest, RateChoiceAndCut) {
    for (const auto& c : kPlans) {
        SCOPED_TRACE(c.name);
        ConvertOptions options;
        options.Chip = c.chip;
        options.Rate = c.rate;
        options.TrimEnd = c.trimEnd;
        const FitPlan plan = PlanFit(c.seconds, options);
        EXPECT_EQ(plan.Rate, c.expectedRate);
        EXPECT_EQ(plan.Cut, c.cut);
        EXPECT_EQ(plan.RateChosen, !c.rate.has_value());
        EXPECT_EQ(plan.Samples % 2, 0u);
        // A cut plan holds exactly the chip's capacity; otherwise the count is the message's own,
        // made even.
        if (c.cut) {
            EXPECT_EQ(plan.Samples, CapacitySamples(c.chip));
        } else {
            EXPECT_EQ(plan.Samples, SamplesFor(c.seconds, c.expectedRate));
        }
    }
}

struct RefusalCase {
    double seconds;
    int chip;
    std::optional<std::uint32_t> rate;
    const char* text;
};

// The hints name only what would help: --rate 11025 only after 22050 was asked, --chip with the
// highest lower chip that holds the message, --trim-end always. Chip 1 at 22050 Hz reads 11,88
// here against 11,89 in the capacity table, as the limit is rounded down.
const RefusalCase kRefusals[] = {
    {12.67, 1, kRateHigh,
     "Сообщение слишком длинное: 12,67 с при 22050 Гц; с микросхемы 1 помещается не более "
     "11,88 с. Попробуйте --rate 11025 или --trim-end."},
    {30.0, 1, std::nullopt,
     "Сообщение слишком длинное: 30,00 с при 11025 Гц; с микросхемы 1 помещается не более "
     "23,77 с. Попробуйте --trim-end."},
    // A lower chip leaves more room: the highest one that does is named.
    {8.5, 3, kRateHigh,
     "Сообщение слишком длинное: 8,50 с при 22050 Гц; с микросхемы 3 помещается не более "
     "5,94 с. Попробуйте --rate 11025, --chip 2 или --trim-end."},
    // Just over: the length rounds up and the limit down, so they never read equal.
    {5.9431, 4, std::nullopt,
     "Сообщение слишком длинное: 5,95 с при 11025 Гц; с микросхемы 4 помещается не более "
     "5,94 с. Попробуйте --chip 3 или --trim-end."},
};

TEST(FittingTest, TooLongIsRefusedWithTheNumbers) {
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(c.text);
        ConvertOptions options;
        options.Chip = c.chip;
        options.Rate = c.rate;
        try {
            PlanFit(c.seconds, options);
            ADD_FAILURE() << "not refused";
        } catch (const MessageTooLong& e) {
            EXPECT_EQ(e.failure(), ConvertFailure::TooLong);
            EXPECT_STREQ(e.what(), c.text);
            // The facts keep the unrounded length and whether the caller asked for the rate.
            EXPECT_DOUBLE_EQ(e.facts().Seconds, c.seconds);
            EXPECT_EQ(e.facts().RateWasAsked, c.rate.has_value());
        }
    }
}

TEST(FittingTest, OptionsOutsideTheirRangeAreBadRequests) {
    // Chips 0 and 5 lie outside 1..4, and 44100 and 8000 Hz are neither of the two rates.
    for (const auto& [chip, rate] : std::vector<std::pair<int, std::optional<std::uint32_t>>>{
             {0, std::nullopt}, {5, std::nullopt}, {1, 44100u}, {1, 8000u}}) {
        ConvertOptions options;
        options.Chip = chip;
        options.Rate = rate;
        try {
            PlanFit(1.0, options);
            ADD_FAILURE() << "accepted chip " << chip;
        } catch (const ConvertError& e) {
            // A one-second message fits everywhere, so the only error left to throw is the range
            // check's BadRequest.
            EXPECT_EQ(e.failure(), ConvertFailure::BadRequest) << e.what();
        }
    }
}

}  // namespace
}  // namespace gl7
