#include "device/LinkTiming.h"

#include <algorithm>

#include "core/StartupChoices.h"
#include "device/Frames.h"

namespace gl7 {
namespace {

// The bus block frame is the longest either link carries.
constexpr auto kLongestFrameBytes = static_cast<std::int64_t>(std::tuple_size_v<BusBlockFrame>);
constexpr std::int64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr std::int64_t kFrameTimes = 20;
constexpr std::int64_t kFloorMs = 200;

}  // namespace

std::int64_t QuietTimeMs(std::int32_t baud) {
    // A speed the port never took (0 after a refused fall-back) is the start speed.
    const std::int64_t speed = baud > 0 ? baud : kStartBaud;
    const std::int64_t frameMs = (kLongestFrameBytes * kBitsPerByte * 1000 + speed - 1) / speed;
    return std::max(kFloorMs, kFrameTimes * frameMs);
}

}  // namespace gl7
