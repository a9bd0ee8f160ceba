/*
 * Builds the byte frames the host sends to the device: the speed request, and the block writes for
 * the RS-485 bus and for the controller link. Each builder fills a fixed-size array, writes the
 * 32-bit address least significant byte first, and ends the frame with FrameChecksum over every
 * byte before the last.
 */
#include "device/Frames.h"

#include <cmath>

namespace gl7 {
namespace {

// Splits the address into four bytes, least significant first: 0x00012345 becomes 45 23 01 00.
void PutAddress(std::uint8_t* at, std::uint32_t address) {
    for (int k = 0; k < 4; ++k) {
        at[k] = static_cast<std::uint8_t>(address >> (8 * k));
    }
}

}  // namespace

std::uint16_t SpeedValue(std::int32_t baud) {
    // nearbyint rounds a half to the even neighbour in the default mode.
    const double value = std::nearbyint(static_cast<double>(baud) / 10.0);
    // Only the low 16 bits are kept: 115200 baud gives 11520 (0x2D00).
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(value) & 0xFFFF);
}

std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The sum wraps modulo 256: D3 02 80 00 sums to 0x155, giving 0x55, the start frame's last
        // byte.
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    return sum;
}

SpeedRequestFrame BuildSpeedRequest(std::int32_t requestedBaud) {
    const std::uint16_t v = SpeedValue(requestedBaud);
    // The speed value goes low byte first: 115200 gives 00 2D.
    SpeedRequestFrame f = {kSyncByte,
                           0x03,
                           kSpeedCommand,
                           static_cast<std::uint8_t>(v & 0xFF),
                           static_cast<std::uint8_t>(v >> 8),
                           0};
    f[5] = FrameChecksum(f.data(), 5);
    return f;
}

BusBlockFrame BuildBusBlockFrame(std::uint8_t busAddress, std::uint32_t address,
                                 const Block& data) {
    BusBlockFrame f{};
    f[0] = busAddress;
    f[1] = kBusBlockLength;
    f[2] = 0xFF;
    f[3] = 0xFF;
    PutAddress(&f[4], address);
    f[8] = 0x01;
    std::copy(data.begin(), data.end(), f.begin() + 9);
    // The checksum covers every byte before it, from the bus address through the data.
    f[137] = FrameChecksum(f.data(), 137);
    return f;
}

LinkBlockFrame BuildLinkBlockFrame(std::uint32_t address, const Block& data) {
    LinkBlockFrame f{};
    f[0] = kSyncByte;
    f[1] = kBlockLength;
    f[2] = kBlockCommand;
    PutAddress(&f[3], address);
    f[7] = 0x80;
    std::copy(data.begin(), data.end(), f.begin() + 8);
    // The checksum covers every byte before it, from the sync byte through the data.
    f[136] = FrameChecksum(f.data(), 136);
    return f;
}

}  // namespace gl7
