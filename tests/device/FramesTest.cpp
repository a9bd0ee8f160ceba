/*
 * Checks the frame builders against fixed expected bytes: speed requests for every listed speed,
 * the rounding and truncation of the speed value, and block frames of both kinds for all-zero and
 * all-0xFF data at a low and a high address.
 */
#include "device/Frames.h"

#include <gtest/gtest.h>

namespace gl7 {
namespace {

TEST(FramesTest, SpeedRequestsForEverySpeedOfTheList) {
    const std::pair<std::int32_t, SpeedRequestFrame> cases[] = {
        {10417, {0xD3, 0x03, 0x9C, 0x12, 0x04, 0x88}},
        {14400, {0xD3, 0x03, 0x9C, 0xA0, 0x05, 0x17}},
        {19200, {0xD3, 0x03, 0x9C, 0x80, 0x07, 0xF9}},
        {38400, {0xD3, 0x03, 0x9C, 0x00, 0x0F, 0x81}},
        {62500, {0xD3, 0x03, 0x9C, 0x6A, 0x18, 0xF4}},
        {125000, {0xD3, 0x03, 0x9C, 0xD4, 0x30, 0x76}},
        {250000, {0xD3, 0x03, 0x9C, 0xA8, 0x61, 0x7B}},
        {500000, {0xD3, 0x03, 0x9C, 0x50, 0xC3, 0x85}},
    };
    // Streaming the baud into a failure names which speed's frame differs.
    for (const auto& [baud, frame] : cases) {
        EXPECT_EQ(BuildSpeedRequest(baud), frame) << baud;
    }
}

TEST(FramesTest, SpeedValueRoundsHalfToEven) {
    EXPECT_EQ(SpeedValue(10417), 1042);
    EXPECT_EQ(SpeedValue(10415), 1042);  // 1041.5 -> even
    EXPECT_EQ(SpeedValue(10425), 1042);  // 1042.5 -> even
    EXPECT_EQ(SpeedValue(10435), 1044);
    // 700000 gives 70000, which needs 17 bits, so only its low 16 bits, 4464, are expected.
    EXPECT_EQ(SpeedValue(700000), 70000 & 0xFFFF);  // bits above 15 are not sent
}

TEST(FramesTest, WorkedBlockFrames) {
    // The braces zero every byte of zeros, while ones gets its value only from the fill below.
    Block zeros{};
    Block ones;
    ones.fill(0xFF);

    const BusBlockFrame bus1 = BuildBusBlockFrame(0xE8, 0x10000, zeros);
    EXPECT_EQ(std::vector<std::uint8_t>(bus1.begin(), bus1.begin() + 9),
              (std::vector<std::uint8_t>{0xE8, 0x87, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01}));
    // Bus frames carry the 128 data bytes unchanged at 9 to 136, with one more byte after them at
    // 137.
    EXPECT_TRUE(std::all_of(bus1.begin() + 9, bus1.begin() + 137, [](auto b) { return b == 0; }));
    EXPECT_EQ(bus1[137], 0x6F);

    const BusBlockFrame bus2 = BuildBusBlockFrame(0xE9, 0x3FF80, ones);
    EXPECT_EQ(std::vector<std::uint8_t>(bus2.begin(), bus2.begin() + 9),
              (std::vector<std::uint8_t>{0xE9, 0x87, 0xFF, 0xFF, 0x80, 0xFF, 0x03, 0x00, 0x01}));
    EXPECT_TRUE(
        std::all_of(bus2.begin() + 9, bus2.begin() + 137, [](auto b) { return b == 0xFF; }));
    EXPECT_EQ(bus2[137], 0x71);

    const LinkBlockFrame link1 = BuildLinkBlockFrame(0, zeros);
    // Link frames have an 8-byte header, so their data runs from 8 to 135 and their last byte is
    // at 136.
    EXPECT_EQ(std::vector<std::uint8_t>(link1.begin(), link1.begin() + 8),
              (std::vector<std::uint8_t>{0xD3, 0x86, 0x92, 0x00, 0x00, 0x00, 0x00, 0x80}));
    EXPECT_EQ(link1[136], 0x6B);

    const LinkBlockFrame link2 = BuildLinkBlockFrame(0x3FF80, ones);
    EXPECT_EQ(std::vector<std::uint8_t>(link2.begin(), link2.begin() + 8),
              (std::vector<std::uint8_t>{0xD3, 0x86, 0x92, 0x80, 0xFF, 0x03, 0x00, 0x80}));
    EXPECT_TRUE(
        std::all_of(link2.begin() + 8, link2.begin() + 136, [](auto b) { return b == 0xFF; }));
    EXPECT_EQ(link2[136], 0x6D);

    // An all-ones address fills all four bytes from 3 to 6, so no bit of the 32-bit address is
    // dropped.
    const LinkBlockFrame top = BuildLinkBlockFrame(0xFFFFFFFFu, zeros);
    EXPECT_EQ(std::vector<std::uint8_t>(top.begin() + 3, top.begin() + 7),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace gl7
