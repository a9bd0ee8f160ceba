/*
 * Checks the two texts shown while the device is silent. WhatToCheckText names the port and the
 * write mode, and adds the device's hex address only in bus mode. WaitingAtBlockText names the
 * block still awaited, which is one past those already confirmed, and stays empty before the first
 * block and after the last one.
 */
#include <gtest/gtest.h>

#include "core/SilenceHint.h"

namespace gl7 {
namespace {

TEST(SilenceHintTest, WhatToCheckNamesThePortTheModeAndOnTheBusTheAddress) {
    EXPECT_EQ(WhatToCheckText("COM3", false, 0xE8),
              "Проверьте питание устройства, кабель, порт COM3 и режим записи (ЛБ-5, автономный)");
    EXPECT_EQ(WhatToCheckText("COM12", true, 0xE9),
              "Проверьте питание устройства, кабель, порт COM12, режим записи (RS-485) и адрес "
              "устройства на шине (E9h)");
}

// The percent is passed in by the caller rather than computed: 431 confirmed of 862 shows block
// 432 with 50 %.
TEST(SilenceHintTest, WhereTheWriteStandsIsTheBlockWaitedFor) {
    const struct {
        std::uint32_t confirmed;
        std::uint32_t blocks;
        int percent;
        const char* text;
    } rows[] = {
        {0, 862, 0, ""},  // before the first block: nothing to say
        {1, 862, 0, "блок 2 из 862, 0 %"},
        {431, 862, 50, "блок 432 из 862, 50 %"},
        {861, 862, 100, "блок 862 из 862, 100 %"},
        {862, 862, 100, ""},  // every block is in: the device is being left
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WaitingAtBlockText(row.confirmed, row.blocks, row.percent), row.text)
            << row.confirmed;
    }
}

}  // namespace
}  // namespace gl7
