#pragma once

#include <array>
#include <cstdint>

#include "core/DeviceConstants.h"

namespace gl7 {

// Device frames: sync byte (or bus address), length (command + payload),
// command, payload, checksum = low 8 bits of the sum of every byte before it.

inline constexpr std::uint8_t kSyncByte = 0xD3;
using Block = std::array<std::uint8_t, kBlockSize>;

using ShortFrame = std::array<std::uint8_t, 5>;
inline constexpr ShortFrame kIdleFrame = {0xD3, 0x02, 0x00, 0x00, 0xD5};
inline constexpr ShortFrame kStartFrame = {0xD3, 0x02, 0x80, 0x00, 0x55};
inline constexpr ShortFrame kAcknowledgeFrame = kStartFrame;
inline constexpr ShortFrame kExitFrame = {0xD3, 0x02, 0x8F, 0x00, 0x64};

inline constexpr std::uint8_t kSpeedCommand = 0x9C;
inline constexpr std::uint8_t kBlockCommand = 0x92;
inline constexpr std::uint8_t kBlockAnswerCommand = 0x93;
inline constexpr std::uint8_t kBlockLength = 0x86;  // command + address + count + data
inline constexpr std::uint8_t kBusBlockLength = 0x87;

using SpeedRequestFrame = std::array<std::uint8_t, 6>;
using BusBlockFrame = std::array<std::uint8_t, 138>;
using LinkBlockFrame = std::array<std::uint8_t, 137>;

// The speed in units of 10 baud, rounded to the nearest (a half to even),
// as the request carries it (bits above 15 are not sent).
std::uint16_t SpeedValue(std::int32_t baud);

// The low 8 bits of the sum of `count` bytes.
std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t count);

SpeedRequestFrame BuildSpeedRequest(std::int32_t requestedBaud);
// RS-485 bus: bus address, 0x87, FF FF, address (LSB first), 01, data, checksum.
BusBlockFrame BuildBusBlockFrame(std::uint8_t busAddress, std::uint32_t address, const Block& data);
// Controller link: D3 86 92, address (LSB first), 80, data, checksum.
LinkBlockFrame BuildLinkBlockFrame(std::uint32_t address, const Block& data);

}  // namespace gl7
