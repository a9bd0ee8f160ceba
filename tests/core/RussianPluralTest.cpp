/*
 * Checks that CountText chooses the noun's form from the count's last two digits and not only from
 * its last digit.
 */
#include <gtest/gtest.h>

#include "core/RussianPlural.h"

namespace gl7 {
namespace {

// 111 and 112 end in 11 and 12, so they take the plural form of 5 despite a last digit of 1 or 2;
// 862 ends in 62 and takes the form of 2; 4294967291 ends in 91 and takes the form of 1.
TEST(RussianPluralTest, TheLastTwoDigitsChooseTheForm) {
    const struct {
        std::uint64_t count;
        const char* bytes;
        const char* blocks;
    } rows[] = {
        {0, "0 байт", "0 блоков"},
        {1, "1 байт", "1 блок"},
        {2, "2 байта", "2 блока"},
        {4, "4 байта", "4 блока"},
        {5, "5 байт", "5 блоков"},
        {11, "11 байт", "11 блоков"},
        {12, "12 байт", "12 блоков"},
        {14, "14 байт", "14 блоков"},
        {21, "21 байт", "21 блок"},
        {22, "22 байта", "22 блока"},
        {101, "101 байт", "101 блок"},
        {111, "111 байт", "111 блоков"},
        {112, "112 байт", "112 блоков"},
        {862, "862 байта", "862 блока"},
        {2049, "2049 байт", "2049 блоков"},
        {110294, "110294 байта", "110294 блока"},
        {262111, "262111 байт", "262111 блоков"},
        {4294967291, "4294967291 байт", "4294967291 блок"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        EXPECT_EQ(CountText(r.count, kBytes), r.bytes);
        EXPECT_EQ(CountText(r.count, kBlocks), r.blocks);
    }
    // The other nouns follow the same rule: 31 ends in 1, 12 ends in 12.
    EXPECT_EQ(CountText(3, kDevices), "3 устройства");
    EXPECT_EQ(CountText(31, kSeconds), "31 секунда");
    EXPECT_EQ(CountText(12, kResends), "12 повторов");
}

}  // namespace
}  // namespace gl7
