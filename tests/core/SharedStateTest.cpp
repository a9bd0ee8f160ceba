#include <gtest/gtest.h>

#include "core/SharedState.h"
#include "core/StartupChoices.h"

namespace gl7 {
namespace {

TEST(SharedStateTest, StartsZeroThenStartDefaults) {
    SharedState state;
    EXPECT_EQ(state.SoundFileName, "");
    EXPECT_EQ(state.TotalLength, 0u);
    EXPECT_EQ(state.StartAddress, 0u);
    EXPECT_EQ(state.Capacity, 0u);  // no chip until the window's first show
    EXPECT_EQ(state.PortHandle, 0);  // neither a port nor the no-port value
    EXPECT_NE(state.PortHandle, kNoPort);
    EXPECT_EQ(state.SoundFile, -1);
    EXPECT_FALSE(state.Busy);
    EXPECT_EQ(state.RetryLimit, 0);
    for (auto byte : state.BlockData) {
        EXPECT_EQ(byte, 0);
    }

    SharedState expected = state;
    ApplyStartDefaults(state);
    expected.BusAddress = 0xE8;
    expected.PortBaud = 10417;
    expected.RequestedBaud = 10417;
    EXPECT_EQ(state, expected);  // and nothing else changed
}

TEST(SharedStateTest, FieldWidths) {
    SharedState s;
    static_assert(sizeof(s.TotalLength) == 4 && sizeof(s.BusAddress) == 1 && sizeof(s.Checksum) == 1);
    static_assert(sizeof(s.FormatTag) == 2 && sizeof(s.DataSize) == 4 && sizeof(s.PortBaud) == 4);
    static_assert(sizeof(s.BlockData) == 128);
    s.TotalLength = 0xFFFFFFFFu;
    s.TotalLength += 8;  // unsigned 32-bit: wraps, as the device is sent it
    EXPECT_EQ(s.TotalLength, 7u);
}

TEST(ChipChoiceTest, ChipTable) {
    struct Row {
        int chip;
        std::uint32_t start;
        std::uint32_t capacity;
    };
    const Row rows[] = {{1, 0x00000, 0x40000}, {2, 0x10000, 0x30000}, {3, 0x20000, 0x20000},
                        {4, 0x30000, 0x10000}};
    for (const Row& row : rows) {
        SharedState state;
        ApplyStartDefaults(state);
        SharedState expected = state;
        ChooseChip(state, row.chip);
        expected.StartAddress = row.start;
        expected.Capacity = row.capacity;
        EXPECT_EQ(state, expected) << "chip " << row.chip;
    }
}

TEST(ChipChoiceTest, LastChoiceWinsAndBadNumbersAreRejected) {
    SharedState state;
    ChooseChip(state, 4);
    ChooseChip(state, 1);
    EXPECT_EQ(state.StartAddress, 0u);
    EXPECT_EQ(state.Capacity, 262144u);
    EXPECT_THROW(ChooseChip(state, 0), std::out_of_range);
    EXPECT_THROW(ChooseChip(state, 5), std::out_of_range);
    EXPECT_EQ(state.Capacity, 262144u);
}

TEST(BusAddressChoiceTest, IndexZeroIsE8AnyOtherE9) {
    const std::pair<int, std::uint8_t> cases[] = {{0, 0xE8}, {1, 0xE9}, {2, 0xE9}, {-1, 0xE9}};
    for (const auto& [index, address] : cases) {
        SharedState state;
        ChooseBusAddress(state, index);
        EXPECT_EQ(state.BusAddress, address) << index;
    }
}

}  // namespace
}  // namespace gl7
