/*
 * Checks FitInFlash, which takes a file's total and data sizes, its sample rate and a start
 * address. It reports the bytes that fit before the end of a flash of four 64 KiB chips, the
 * seconds those bytes hold, the whole sound's length, and the last 1-based chip from which the
 * whole file fits (0 if none). The message FlashFitText builds from that result is checked as
 * well.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/FlashFit.h"

namespace gl7 {
namespace {

TEST(FlashFitTest, WhatFitsFromTheChosenChip) {
    struct Row {
        const char* what;
        std::uint32_t total, data, rate, start;
        std::uint32_t bytes;
        const char* fitting;  // SecondsText of the seconds that fit, rounded down
        const char* whole;    // SecondsText of the whole message
        int lastWholeChip;
    };
    // In these rows, seconds that fit equal (bytesThatFit − (total − data)) / rate. From 0x30000,
    // 65536 − 44 bytes at 11025 Hz give 5.94 s; with 10000 bytes outside the data they give 5.03
    // s.
    const Row rows[] = {
        {"9 s from chip 4", 99270, 99226, 11025, 0x30000, 65536, "5,94", "9,00", 3},
        {"full data from chip 1", 262188, 262144, 11025, 0, 262144, "23,77", "23,78", 0},
        {"one byte over from chip 3", 131073, 131029, 22050, 0x20000, 131072, "5,94", "5,94", 2},
        {"from chip 2", 200000, 199956, 11025, 0x10000, 196608, "17,82", "18,14", 1},
        {"a chunk after the data", 70000, 60000, 11025, 0x30000, 65536, "5,03", "5,44", 3},
        {"fits whole", 1044, 1000, 11025, 0x30000, 1044, "0,09", "0,09", 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const FlashFit fit = FitInFlash(r.total, r.data, r.rate, r.start);
        EXPECT_EQ(fit.bytesThatFit, r.bytes);
        // Rounding down keeps the fitting figure from showing more than fits. 262100 / 11025 is
        // 23.773 and shows 23,77, while the whole 262144 / 11025 = 23.777 is rounded to 23,78.
        EXPECT_EQ(SecondsText(std::floor(fit.secondsThatFit * 100) / 100), r.fitting);
        EXPECT_EQ(SecondsText(fit.soundSeconds), r.whole);
        EXPECT_EQ(fit.lastWholeChip, r.lastWholeChip);
    }
}

TEST(FlashFitTest, TextNamesTheChipTheSecondsAndWhereTheWholeFileFits) {
    EXPECT_EQ(FlashFitText(FitInFlash(99270, 99226, 11025, 0x30000), 0x30000),
              "С микросхемы 4 войдут первые 5,94 с звучания из 9,00 с: запись остановится у "
              "конца Flash, остальное записано не будет. Целиком файл войдет, если начать с "
              "микросхемы 1, 2 или 3.");
    EXPECT_EQ(FlashFitText(FitInFlash(200000, 199956, 11025, 0x10000), 0x10000),
              "С микросхемы 2 войдут первые 17,82 с звучания из 18,14 с: запись остановится у "
              "конца Flash, остальное записано не будет. Целиком файл войдет, если начать с "
              "микросхемы 1.");
    EXPECT_EQ(FlashFitText(FitInFlash(262188, 262144, 22050, 0), 0),
              "С микросхемы 1 войдут первые 11,88 с звучания из 11,89 с: запись остановится у "
              "конца Flash, остальное записано не будет. Целиком файл не войдет ни с одной "
              "микросхемы.");
}

// 0x40000 is past the last chip, so nothing fits. Without a rate the sound's length is 0, yet the
// 5000-byte file still fits whole from chip 4.
TEST(FlashFitTest, NothingFitsPastTheFlashOrWithoutARate) {
    const FlashFit past = FitInFlash(5000, 4956, 11025, 0x40000);
    EXPECT_EQ(past.bytesThatFit, 0u);
    EXPECT_EQ(past.secondsThatFit, 0.0);
    const FlashFit noRate = FitInFlash(5000, 4956, 0, 0);
    EXPECT_EQ(noRate.soundSeconds, 0.0);
    EXPECT_EQ(noRate.lastWholeChip, 4);
}

}  // namespace
}  // namespace gl7
