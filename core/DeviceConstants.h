#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace gl7 {

// What the device is: four flash chips written in 128-byte blocks, a
// controller that talks at one of eight line speeds (starting at the lowest),
// and two addresses on the RS-485 bus.
inline constexpr std::uint32_t kChipSize = 0x10000;  // one flash chip, bytes
inline constexpr int kChipCount = 4;
inline constexpr std::uint32_t kFlashSize = kChipSize * kChipCount;  // 262144
inline constexpr std::size_t kBlockSize = 128;

// The line speeds the operator may choose, the start speed first.
inline constexpr std::array<std::int32_t, 8> kLineSpeeds = {10417, 14400,  19200,  38400,
                                                            62500, 125000, 250000, 500000};
inline constexpr std::int32_t kStartBaud = kLineSpeeds.front();

inline constexpr std::uint8_t kBusAddressN1 = 0xE8;
inline constexpr std::uint8_t kBusAddressN2 = 0xE9;

// Passes of a wait before a cleared Busy counts.
inline constexpr std::int32_t kRetryLimit = 10;

}  // namespace gl7
