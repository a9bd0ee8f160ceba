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

std::int64_t AnswerPatience::Ms(std::int32_t baud) const {
    const std::int64_t base = QuietTimeMs(baud);
    std::int64_t ms = base;
    for (int i = 0; i < doublings_ && ms < kLongestPatienceMs; ++i) {
        ms *= 2;
    }
    return std::max(base, std::min(ms, kLongestPatienceMs));
}

void AnswerPatience::TimedOut(std::int32_t baud) {
    quickAnswers_ = 0;
    // Only while it still grows: each step down must be felt.
    if (Ms(baud) < kLongestPatienceMs) {
        ++doublings_;
    }
}

void AnswerPatience::Answered(std::int64_t latencyMs, std::int32_t baud) {
    if (doublings_ == 0) {
        return;
    }
    // Quick: it would have come in time, with room to spare, at half the wait.
    if (4 * latencyMs > Ms(baud)) {
        quickAnswers_ = 0;
        return;
    }
    if (++quickAnswers_ >= kQuickAnswersToRelax) {
        quickAnswers_ = 0;
        --doublings_;
    }
}

}  // namespace gl7
