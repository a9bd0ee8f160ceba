/*
 * Builds the hint texts for a silent device: what to check, worded by run mode, and which block
 * the write waits at.
 */
#include "core/SilenceHint.h"

#include <cstdio>

namespace gl7 {

std::string WhatToCheckText(const std::string& port, bool busMode, std::uint8_t busAddress) {
    std::string text = "Проверьте питание устройства, кабель, порт " + port;
    if (!busMode) {
        return text + " и режим записи (ЛБ-5, автономный)";
    }
    char address[8];
    // The address is written as two uppercase hex digits and "h", so 0xE8 reads "E8h".
    std::snprintf(address, sizeof address, "%02Xh", static_cast<unsigned>(busAddress));
    return text + ", режим записи (RS-485) и адрес устройства на шине (" + address + ")";
}

std::string WaitingAtBlockText(std::uint32_t confirmed, std::uint32_t blocks, int percent) {
    // With 431 of 862 blocks confirmed, the block waited for is 432: "блок 432 из 862".
    if (confirmed == 0 || confirmed >= blocks) {
        return {};
    }
    return "блок " + std::to_string(confirmed + 1) + " из " + std::to_string(blocks) + ", " +
           std::to_string(percent) + " %";
}

}  // namespace gl7
