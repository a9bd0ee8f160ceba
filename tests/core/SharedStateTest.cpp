/*
 * Checks the start defaults, the chip and bus-address choices, the programmer-run preparation and
 * the over-length question, all of which act on one SharedState. Most cases compare the whole
 * state with operator== against a copy that has only the expected fields changed, so a stray
 * change to any other field fails the test.
 */
#include <gtest/gtest.h>

#include "core/SharedState.h"
#include "core/StartupChoices.h"
#include "core/WriteChecks.h"

namespace gl7 {
namespace {

// The copy taken before ApplyStartDefaults proves that only these three fields differ afterwards.
TEST(SharedStateTest, StartDefaultsChangeOnlyBusAddressAndSpeeds) {
    SharedState state;
    SharedState expected = state;
    ApplyStartDefaults(state);
    expected.BusAddress = 0xE8;
    expected.PortBaud = 10417;
    expected.RequestedBaud = 10417;
    EXPECT_EQ(state, expected);
}

TEST(SharedStateTest, ProgrammerOpeningAndTheLengthQuestion) {
    SharedState state;
    ApplyStartDefaults(state);
    // Chip 3 starts at 0x20000 with a capacity of 0x20000, so the run starts there and the length
    // limit is 131072.
    ChooseChip(state, 3);
    state.PortBaud = 62500;
    state.CurrentAddress = 0x1234;
    // PrepareProgrammerRun resets the retry limit, returns the port to 10417 and moves the current
    // address to the chip's start address.
    PrepareProgrammerRun(state);
    EXPECT_EQ(state.RetryLimit, 10);
    EXPECT_EQ(state.PortBaud, 10417);
    EXPECT_EQ(state.CurrentAddress, 0x20000u);

    // One byte over the capacity of 131072 is enough to produce the warning.
    state.TotalLength = 131073;
    EXPECT_EQ(
        LengthQuestion(state),
        "Длина звукового файла (131073) превышает допустимую (131072) и не войдет в микросхемы.");
}

TEST(ChipChoiceTest, ChipTable) {
    struct Row {
        int chip;
        std::uint32_t start;
        std::uint32_t capacity;
    };
    // Chip n starts at (n-1)*0x10000, and each capacity reaches 0x40000: for example 0x30000 +
    // 0x10000.
    const Row rows[] = {
        {1, 0x00000, 0x40000}, {2, 0x10000, 0x30000}, {3, 0x20000, 0x20000}, {4, 0x30000, 0x10000}};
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
    // A rejected number throws and leaves the earlier choice in place.
    EXPECT_THROW(ChooseChip(state, 0), std::out_of_range);
    EXPECT_THROW(ChooseChip(state, 5), std::out_of_range);
    EXPECT_EQ(state.Capacity, 262144u);
}

TEST(BusAddressChoiceTest, IndexZeroIsE8AnyOtherE9) {
    // Only index 0 selects E8; -1 and 2 fall through to E9 like 1 does.
    const std::pair<int, std::uint8_t> cases[] = {{0, 0xE8}, {1, 0xE9}, {2, 0xE9}, {-1, 0xE9}};
    for (const auto& [index, address] : cases) {
        SharedState state;
        ChooseBusAddress(state, index);
        EXPECT_EQ(state.BusAddress, address) << index;
    }
}

}  // namespace
}  // namespace gl7
