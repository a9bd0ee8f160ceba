#include "device/DeviceLink.h"

#include <algorithm>
#include <vector>

#include "core/Errors.h"
#include "core/StartupChoices.h"
#include "core/WriteChecks.h"
#include "device/Frames.h"
#include "device/LinkTiming.h"

namespace gl7 {
namespace {

constexpr const char* kReadProgError = "Ошибка чтения Com-порта в ReadProg.";
constexpr const char* kReadNulNulError =
    "Ошибка чтения в ReadNulNul. Не указан Com порт. Указан неисправный Com порт.";
constexpr const char* kSendStartProgError = "Ошибка записи в SendStartProg. Потерян Com порт.";
constexpr const char* kSendExitProgError = "Ошибка записи в SendExitProg. Потерян Com порт.";
constexpr const char* kChangeSpeedError = kSendStartProgError;
constexpr const char* kWriteBlockError = "Ошибка записи в WriteBlock. Потерян Com порт.";

constexpr std::uint32_t kFramePauseMs = 5;

// The speeds to try when the controller is not where it was expected, most
// likely first: the one asked for, the one it reported, the start speed, then
// the rest of the list. `current` has been tried already.
std::vector<std::int32_t> SpeedsToTry(const SharedState& state, std::int32_t current) {
    std::vector<std::int32_t> speeds;
    const auto add = [&](std::int32_t baud) {
        const bool listed =
            std::find(kLineSpeeds.begin(), kLineSpeeds.end(), baud) != kLineSpeeds.end();
        if (listed && baud != current &&
            std::find(speeds.begin(), speeds.end(), baud) == speeds.end()) {
            speeds.push_back(baud);
        }
    };
    add(state.RequestedBaud);
    add(state.DeviceBaud);
    add(kStartBaud);
    for (std::int32_t baud : kLineSpeeds) {
        add(baud);
    }
    return speeds;
}

}  // namespace

void DeviceLink::BeginRun() {
    silence_.Restart();
    kept_ = FrameKind::None;
    echoDiffered_ = false;
}

void DeviceLink::RequirePort(const char* message) const {
    if (state_.PortHandle == kNoPort) {
        throw GeneralError(message);
    }
}

std::size_t DeviceLink::Read(std::uint8_t* buffer, std::size_t count, const char* message) {
    const IoResult result = serial_.Read(state_.PortHandle, buffer, count);
    if (result.failed) {
        throw GeneralError(message);
    }
    if (result.count > 0) {
        silence_.Restart();
    }
    return result.count;
}

std::optional<std::uint8_t> DeviceLink::ReadByte(const char* message) {
    std::uint8_t byte = 0;
    if (Read(&byte, 1, message) == 0) {
        return std::nullopt;
    }
    return byte;
}

bool DeviceLink::ReadExpected(std::initializer_list<std::uint8_t> expected, const char* message) {
    for (std::uint8_t value : expected) {
        const auto byte = ReadByte(message);
        if (!byte || *byte != value) {
            return false;
        }
    }
    return true;
}

void DeviceLink::Write(const std::uint8_t* data, std::size_t count, const char* message) {
    // A short count (a time-out) is not looked at; a failed port is.
    if (serial_.Write(state_.PortHandle, data, count).failed) {
        throw GeneralError(message);
    }
}

void DeviceLink::Purge() {
    serial_.Purge(state_.PortHandle);
    kept_ = FrameKind::None;  // it was input not yet taken: purged with the rest
}

void DeviceLink::Show(const std::string& status) {
    observer_.StatusChanged(status);
    observer_.DispatchEvents();
}

void DeviceLink::Pass() {
    silence_.Report();
    observer_.DispatchEvents();
}

bool DeviceLink::TakeKept(FrameKind kind) {
    const FrameKind kept = kept_;
    kept_ = FrameKind::None;
    return kept == kind && keptOn_ == state_.PortHandle;
}

bool DeviceLink::ReadShortFrameBody(FrameKind wanted, const char* message) {
    const auto& mine = wanted == FrameKind::Idle ? kIdleFrame : kAcknowledgeFrame;
    const auto& other = wanted == FrameKind::Idle ? kAcknowledgeFrame : kIdleFrame;
    bool isMine = true;
    bool isOther = true;
    for (std::size_t i = 1; i < mine.size(); ++i) {
        const auto byte = ReadByte(message);
        if (!byte) {
            return false;
        }
        isMine = isMine && *byte == mine[i];
        isOther = isOther && *byte == other[i];
        if (!isMine && !isOther) {
            return false;  // the rest stays in the input for the next sync wait
        }
    }
    if (isMine) {
        return true;
    }
    kept_ = wanted == FrameKind::Idle ? FrameKind::Acknowledge : FrameKind::Idle;
    keptOn_ = state_.PortHandle;
    return false;
}

bool DeviceLink::ReadProg() {
    RequirePort(kReadProgError);
    if (TakeKept(FrameKind::Acknowledge)) {
        return true;
    }
    for (int pass = 1;; ++pass) {
        const auto byte = ReadByte(kReadProgError);
        if (!byte) {
            return false;
        }
        if (!state_.Busy && pass > state_.RetryLimit) {
            return false;
        }
        Pass();
        if (*byte == kSyncByte) {
            break;
        }
    }
    return ReadShortFrameBody(FrameKind::Acknowledge, kReadProgError);
}

bool DeviceLink::ReadNulNul() {
    return ReadNulNulUntil(std::nullopt);
}

bool DeviceLink::ReadNulNulUntil(std::optional<std::int64_t> deadlineMs) {
    RequirePort(kReadNulNulError);
    if (!TakeKept(FrameKind::Idle)) {
        for (int pass = 1;; ++pass) {
            const auto byte = ReadByte(kReadNulNulError);  // silence does not end this wait
            if (!state_.Busy && pass > state_.RetryLimit) {
                return false;
            }
            if (deadlineMs && Now() >= *deadlineMs) {
                return false;
            }
            Pass();
            if (byte == kSyncByte) {
                break;
            }
        }
        if (!ReadShortFrameBody(FrameKind::Idle, kReadNulNulError)) {
            return false;
        }
    }
    Show("Обнаружен контроллер");
    return true;
}

bool DeviceLink::SendStartProg() {
    RequirePort(kSendStartProgError);
    Write(kStartFrame.data(), kStartFrame.size(), kSendStartProgError);
    Show(kStartFrameSentText);
    return true;
}

bool DeviceLink::SendExitProg() {
    RequirePort(kSendExitProgError);
    Write(kExitFrame.data(), kExitFrame.size(), kSendExitProgError);
    Show(kExitFrameSentText);
    return true;
}

bool DeviceLink::EnterProg() {
    bool controllerIdle = false;
    std::int64_t quietUntil = Now() + QuietTimeMs(state_.PortBaud);
    while (state_.Busy && !controllerIdle) {
        if (ReadProg()) {
            return true;  // already in programming mode
        }
        controllerIdle = ReadNulNulUntil(quietUntil);
        if (!controllerIdle && state_.Busy && Now() >= quietUntil) {
            // Neither frame at this speed: an earlier run may have left the
            // controller at a higher one (its answer lost, or cancelled).
            const FrameKind heard = LookForController(true, kReadProgError);
            if (heard == FrameKind::Acknowledge) {
                return true;
            }
            controllerIdle = heard == FrameKind::Idle;
            quietUntil = Now() + QuietTimeMs(state_.PortBaud);
        }
    }
    while (state_.Busy) {
        serial_.Sleep(kFramePauseMs);
        SendStartProg();
        if (ReadProg()) {
            return true;
        }
    }
    return false;
}

bool DeviceLink::ExitProg() {
    if (state_.PortHandle == kNoPort) {
        return false;
    }
    Show("Завершено");
    return true;
}

bool DeviceLink::ExitProgLb5() {
    if (state_.PortHandle == kNoPort) {
        return false;
    }
    for (int pass = 1;; ++pass) {
        if (ReadNulNul()) {
            return true;  // out of programming mode already
        }
        if (!state_.Busy && pass > state_.RetryLimit) {
            return false;
        }
        Pass();
        if (ReadProg()) {
            break;
        }
    }
    for (;;) {
        serial_.Sleep(kFramePauseMs);
        SendExitProg();
        if (!state_.Busy) {
            return false;
        }
        Pass();
        if (ReadNulNul()) {
            break;
        }
    }
    Show("Завершено");
    return true;
}

bool DeviceLink::ChangeSpeed() {
    RequirePort(kChangeSpeedError);
    if (!WaitForAcknowledge(kChangeSpeedError)) {
        return false;
    }
    serial_.Sleep(kFramePauseMs);

    const SpeedRequestFrame request = BuildSpeedRequest(state_.RequestedBaud);
    state_.Checksum = request.back();
    Write(request.data(), request.size(), kChangeSpeedError);
    Purge();

    const std::int32_t oldBaud = state_.PortBaud;
    switch (WaitForSpeedAnswer()) {
        case SpeedAnswer::Cancelled:
            return false;
        case SpeedAnswer::NotHeard:
            return FindWhetherSpeedChanged(oldBaud);
        case SpeedAnswer::Heard:
            break;
    }
    const std::int64_t requested = state_.RequestedBaud;
    const std::int64_t reported = state_.DeviceBaud;
    return 19 * requested <= 20 * reported && 20 * reported <= 21 * requested;
}

DeviceLink::SpeedAnswer DeviceLink::WaitForSpeedAnswer() {
    const std::int64_t quietUntil = Now() + QuietTimeMs(state_.PortBaud);
    for (;;) {
        if (!state_.Busy) {
            return SpeedAnswer::Cancelled;
        }
        Pass();
        if (ReadByte(kChangeSpeedError) == kSyncByte) {
            break;
        }
        if (Now() >= quietUntil) {
            return SpeedAnswer::NotHeard;
        }
    }
    // Anything but a whole answer means a byte was lost or changed on the
    // line: the controller may have switched all the same.
    if (!ReadExpected({0x03, kSpeedCommand}, kChangeSpeedError)) {
        return SpeedAnswer::NotHeard;
    }
    std::uint8_t answer[6] = {kSyncByte, 0x03, kSpeedCommand, 0, 0, 0};
    if (Read(&answer[3], 2, kChangeSpeedError) < 2) {
        return SpeedAnswer::NotHeard;
    }
    // A checksum that comes must fit; an answer that stops after the speed is
    // taken as it is.
    if (const auto checksum = ReadByte(kChangeSpeedError);
        checksum && *checksum != FrameChecksum(answer, 5)) {
        return SpeedAnswer::NotHeard;
    }
    state_.DeviceBaud = (answer[3] + 256 * answer[4]) * 10;
    return SpeedAnswer::Heard;
}

bool DeviceLink::FindWhetherSpeedChanged(std::int32_t oldBaud) {
    // The controller switches right after its answer, so it is at one of the
    // two speeds; it streams acknowledge frames at whichever.
    while (state_.Busy) {
        Reopen(state_.RequestedBaud);
        if (Listen(kListenMs, false, kChangeSpeedError) == FrameKind::Acknowledge) {
            state_.DeviceBaud = state_.RequestedBaud;
            return true;
        }
        if (!state_.Busy) {
            break;
        }
        Reopen(oldBaud);
        if (Listen(kListenMs, false, kChangeSpeedError) == FrameKind::Acknowledge) {
            state_.DeviceBaud = oldBaud;  // it stayed: a refusal
            return false;
        }
    }
    return false;
}

DeviceLink::FrameKind DeviceLink::LookForController(bool idleToo, const char* message) {
    const std::int32_t home = state_.PortBaud;
    for (std::int32_t baud : SpeedsToTry(state_, home)) {
        if (!state_.Busy) {
            break;
        }
        Reopen(baud);
        const FrameKind heard = Listen(kListenMs, idleToo, message);
        if (heard != FrameKind::None) {
            Show("Устройство найдено на скорости " + std::to_string(baud));
            if (heard == FrameKind::Idle) {
                kept_ = heard;  // the idle frame is the next reader's
                keptOn_ = state_.PortHandle;
            }
            return heard;
        }
    }
    Reopen(home);
    return FrameKind::None;
}

DeviceLink::FrameKind DeviceLink::Listen(std::int64_t ms, bool idleToo, const char* message) {
    const std::int64_t until = Now() + ms;
    while (state_.Busy && Now() < until) {
        Pass();
        if (ReadByte(message) != kSyncByte) {
            continue;
        }
        if (ReadShortFrameBody(FrameKind::Acknowledge, message)) {
            return FrameKind::Acknowledge;
        }
        if (TakeKept(FrameKind::Idle) && idleToo) {
            return FrameKind::Idle;
        }
    }
    return FrameKind::None;
}

void DeviceLink::Reopen(std::int32_t baud) {
    access_.ReopenAt(baud);
    kept_ = FrameKind::None;
}

bool DeviceLink::WaitForAcknowledge(const char* message) {
    std::int64_t quietUntil = Now() + QuietTimeMs(state_.PortBaud);
    for (;;) {
        if (!state_.Busy) {
            return false;
        }
        Pass();
        if (ReadProg()) {
            return true;
        }
        if (state_.Busy && Now() >= quietUntil) {
            // In programming mode the controller never stops sending these:
            // it is at another speed than the port.
            if (LookForController(false, message) == FrameKind::Acknowledge) {
                return true;
            }
            quietUntil = Now() + QuietTimeMs(state_.PortBaud);
        }
    }
}

bool DeviceLink::WaitForAnswerStart(std::uint8_t value, const char* message) {
    const std::int64_t quiet = QuietTimeMs(state_.PortBaud);
    const std::int64_t sent = Now();
    for (;;) {
        if (!state_.Busy) {
            return false;
        }
        Pass();
        if (ReadByte(message) == value) {
            return true;
        }
        // Nothing at all since the frame went out (or since the last byte):
        // the frame or its answer was lost, and the device will not answer now.
        if (Now() - std::max(sent, silence_.LastByteMs()) >= quiet) {
            return false;
        }
    }
}

bool DeviceLink::WriteBlock() {
    RequirePort(kWriteBlockError);
    Purge();
    const BusBlockFrame frame =
        BuildBusBlockFrame(state_.BusAddress, state_.CurrentAddress, state_.BlockData);
    state_.Checksum = frame.back();
    Write(frame.data(), frame.size(), kWriteBlockError);
    Purge();

    if (!WaitForAnswerStart(state_.BusAddress, kWriteBlockError)) {
        return false;
    }
    std::uint8_t rest[9];
    Read(rest, sizeof rest, kWriteBlockError);  // the answer's body is not examined
    return true;
}

bool DeviceLink::WriteBlockLb5() {
    RequirePort(kWriteBlockError);
    echoDiffered_ = false;
    Purge();
    if (!WaitForAcknowledge(kWriteBlockError)) {
        return false;
    }
    serial_.Sleep(kFramePauseMs);

    const LinkBlockFrame frame = BuildLinkBlockFrame(state_.CurrentAddress, state_.BlockData);
    state_.Checksum = frame.back();
    Write(frame.data(), frame.size(), kWriteBlockError);
    Purge();

    if (!WaitForAnswerStart(kSyncByte, kWriteBlockError)) {
        return false;
    }
    // The answer repeats the frame from its length byte: the header says
    // which block it is, the data what the controller wrote.
    std::uint8_t answer[136];
    const std::size_t got = Read(answer, sizeof answer, kWriteBlockError);
    const std::uint8_t header[7] = {
        kBlockLength, kBlockAnswerCommand, frame[3], frame[4], frame[5], frame[6], 0x80};
    for (std::size_t i = 0; i < sizeof header; ++i) {
        if (i >= got || answer[i] != header[i]) {
            return false;
        }
    }
    // The echo's data lies at the frame's offsets 8..135; its checksum is
    // not looked at.
    const bool sameData = got >= 135 && std::equal(answer + 7, answer + 135, frame.begin() + 8);
    echoDiffered_ = got >= 135 && !sameData;
    return sameData;
}

}  // namespace gl7
