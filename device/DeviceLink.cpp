#include "device/DeviceLink.h"

#include <algorithm>
#include <vector>

#include "core/Errors.h"
#include "core/StartupChoices.h"
#include "core/WriteChecks.h"
#include "device/Frames.h"
#include "device/LinkTiming.h"
#include "serial/PortOpenFailureText.h"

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

// The longest pause inside an answer that has begun before it counts as cut
// short: more than a USB adapter's latency timer (16 ms by default) and a busy
// machine's scheduling, far less than an answer's quiet time.
constexpr std::int64_t kAnswerGapMs = 50;
// The rest of an answer is read in pieces of at most this many bytes after
// the first pause, so that a cancel or the gap is seen within a few
// milliseconds.
constexpr std::size_t kAnswerPieceBytes = 16;

// The speeds to try when the controller is not where it was expected, most
// likely first: the one asked for, the one it reported, the start speed, then
// the rest of the list. `current` has been tried already.
std::vector<std::int32_t> SpeedsToTry(const SessionState& state, std::int32_t current) {
    std::vector<std::int32_t> speeds;
    const auto add = [&](std::int32_t baud) {
        if (baud > 0 && baud != current &&
            std::find(speeds.begin(), speeds.end(), baud) == speeds.end()) {
            speeds.push_back(baud);
        }
    };
    const auto listed = [](std::int32_t baud) {
        return std::find(kLineSpeeds.begin(), kLineSpeeds.end(), baud) != kLineSpeeds.end();
    };
    if (listed(state.RequestedBaud)) {
        add(state.RequestedBaud);
    }
    // The speed the controller said it took, even one off the list: it may
    // accept a speed within 5 % of the one asked for and sit there.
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
    DropUntakenInput();
    echoDiffered_ = false;
    patience_ = AnswerPatience{};
    blockBegun_ = false;
    unanswered_ = 0;
    lastShortFrameMs_ = -1;
    framePeriodMs_ = 0;
    heardAcknowledge_ = false;
}

void DeviceLink::RestartSilenceClock() {
    silence_.Restart();
    lastShortFrameMs_ = -1;  // the pause was the operator's, not the controller's
}

void DeviceLink::PortFailed(const char* message, int errorNumber) const {
    throw GeneralError(std::string(message) + "\r\n" + PortLostText(errorNumber));
}

void DeviceLink::RequirePort(const char* message) const {
    if (state_.PortHandle == kNoPort) {
        throw GeneralError(message);
    }
}

std::size_t DeviceLink::TakeAhead(std::uint8_t* buffer, std::size_t count) {
    if (aheadOn_ != state_.PortHandle || aheadAt_ != state_.PortBaud) {
        aheadFrom_ = aheadTo_ = 0;
    }
    const std::size_t n = std::min(count, aheadTo_ - aheadFrom_);
    std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(aheadFrom_), n, buffer);
    aheadFrom_ += n;
    return n;
}

std::size_t DeviceLink::Read(std::uint8_t* buffer, std::size_t count, const char* message) {
    const std::size_t ahead = TakeAhead(buffer, count);
    if (ahead == count) {
        return ahead;
    }
    const IoResult result = serial_.Read(state_.PortHandle, buffer + ahead, count - ahead);
    if (result.failed) {
        PortFailed(message, result.errorNumber);
    }
    if (result.count > 0) {
        silence_.Restart();
    }
    return ahead + result.count;
}

std::optional<std::uint8_t> DeviceLink::ReadByte(const char* message, std::size_t coming) {
    std::uint8_t byte = 0;
    if (TakeAhead(&byte, 1) == 1) {
        return byte;
    }
    coming = std::clamp<std::size_t>(coming, 1, ahead_.size());
    const std::size_t got = Read(ahead_.data(), coming, message);
    aheadOn_ = state_.PortHandle;
    aheadAt_ = state_.PortBaud;
    aheadFrom_ = 0;
    aheadTo_ = got;
    if (TakeAhead(&byte, 1) == 0) {
        return std::nullopt;
    }
    return byte;
}

std::size_t DeviceLink::ReadAnswerRest(std::uint8_t* buffer, std::size_t count,
                                       const char* message) {
    const std::int64_t untilMs = Now() + QuietTimeMs(state_.PortBaud);
    std::size_t got = Read(buffer, count, message);
    std::int64_t lastByteMs = Now();
    while (got < count && state_.Busy) {
        const std::int64_t now = Now();
        if (now - lastByteMs >= kAnswerGapMs || now >= untilMs) {
            break;
        }
        Pass();
        const std::size_t more =
            Read(buffer + got, std::min(count - got, kAnswerPieceBytes), message);
        if (more > 0) {
            got += more;
            lastByteMs = Now();
        }
    }
    return got;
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
    const IoResult result = serial_.Write(state_.PortHandle, data, count);
    if (result.failed) {
        PortFailed(message, result.errorNumber);
    }
    lastShortFrameMs_ = -1;  // the controller answers now, its stream pauses
}

void DeviceLink::Purge() {
    serial_.Purge(state_.PortHandle);
    DropUntakenInput();
}

void DeviceLink::DropUntakenInput() {
    kept_ = FrameKind::None;
    aheadFrom_ = aheadTo_ = 0;
}

void DeviceLink::ShortFrameRead() {
    const std::int64_t now = Now();
    if (lastShortFrameMs_ >= 0 && now - lastShortFrameMs_ <= kLongestFramePeriodMs) {
        framePeriodMs_ = std::max(framePeriodMs_, now - lastShortFrameMs_);
    }
    lastShortFrameMs_ = now;
}

std::int64_t DeviceLink::AcknowledgeQuietMs() const {
    // Three of its pauses, and never less than a block's answer may take: a
    // controller writing a slow flash sends nothing meanwhile.
    return std::max(
        {QuietTimeMs(state_.PortBaud), 3 * framePeriodMs_, patience_.Ms(state_.PortBaud)});
}

std::int64_t DeviceLink::ListenMs() const {
    // Two pauses hold a whole frame wherever the listening starts.
    return std::max(kListenMs, 2 * framePeriodMs_ + kListenMs / 5);
}

void DeviceLink::Show(const RunStatus& status) {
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
    return kept == kind && keptOn_ == state_.PortHandle && keptAt_ == state_.PortBaud;
}

bool DeviceLink::ReadShortFrameBody(FrameKind wanted, const char* message) {
    const auto& mine = wanted == FrameKind::Idle ? kIdleFrame : kAcknowledgeFrame;
    const auto& other = wanted == FrameKind::Idle ? kAcknowledgeFrame : kIdleFrame;
    bool isMine = true;
    bool isOther = true;
    for (std::size_t i = 1; i < mine.size(); ++i) {
        const auto byte = ReadByte(message, mine.size() - i);
        if (!byte) {
            return false;
        }
        isMine = isMine && *byte == mine[i];
        isOther = isOther && *byte == other[i];
        if (!isMine && !isOther) {
            return false;  // the rest stays in the input for the next sync wait
        }
    }
    ShortFrameRead();
    const bool acknowledge = isMine == (wanted == FrameKind::Acknowledge);
    heardAcknowledge_ = heardAcknowledge_ || acknowledge;
    if (isMine) {
        return true;
    }
    kept_ = wanted == FrameKind::Idle ? FrameKind::Acknowledge : FrameKind::Idle;
    keptOn_ = state_.PortHandle;
    keptAt_ = state_.PortBaud;
    return false;
}

bool DeviceLink::ReadProg() {
    RequirePort(kReadProgError);
    if (TakeKept(FrameKind::Acknowledge)) {
        return true;
    }
    for (int pass = 1;; ++pass) {
        // In programming mode the controller sends acknowledge frames back
        // to back: a frame's worth of bytes is on its way.
        const auto byte = ReadByte(kReadProgError, kAcknowledgeFrame.size());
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
    Show({RunStep::ControllerFound, "Обнаружен контроллер"});
    return true;
}

bool DeviceLink::SendStartProg() {
    RequirePort(kSendStartProgError);
    Write(kStartFrame.data(), kStartFrame.size(), kSendStartProgError);
    Show({RunStep::StartFrameSent, kStartFrameSentText});
    return true;
}

bool DeviceLink::SendExitProg() {
    RequirePort(kSendExitProgError);
    Write(kExitFrame.data(), kExitFrame.size(), kSendExitProgError);
    Show({RunStep::ExitFrameSent, kExitFrameSentText});
    return true;
}

bool DeviceLink::EnterProg() {
    bool controllerIdle = false;
    std::int64_t quietUntil = Now() + AcknowledgeQuietMs();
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
            quietUntil = Now() + AcknowledgeQuietMs();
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
    Show({RunStep::Finished, "Завершено"});
    return true;
}

bool DeviceLink::ExitProgLb5() {
    if (state_.PortHandle == kNoPort) {
        return false;
    }
    if (!state_.Busy) {
        return LeaveAfterCancel();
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
    Show({RunStep::Finished, "Завершено"});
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
    Purge();
    Write(request.data(), request.size(), kChangeSpeedError);

    const std::int32_t oldBaud = state_.PortBaud;
    switch (WaitForSpeedAnswer(Now())) {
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

DeviceLink::SpeedAnswer DeviceLink::WaitForSpeedAnswer(std::int64_t sentMs) {
    // Anything but a whole answer means a byte was lost or changed on the
    // line: the controller may have switched all the same.
    switch (WaitForAnswerHead(0x03, sentMs + QuietTimeMs(state_.PortBaud), kChangeSpeedError)) {
        case AnswerHead::Cancelled:
            return SpeedAnswer::Cancelled;
        case AnswerHead::Quiet:
        case AnswerHead::Other:
            return SpeedAnswer::NotHeard;
        case AnswerHead::Ours:
            break;
    }
    if (!ReadExpected({kSpeedCommand}, kChangeSpeedError)) {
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
        if (Listen(ListenMs(), false, kChangeSpeedError) == FrameKind::Acknowledge) {
            state_.DeviceBaud = state_.RequestedBaud;
            return true;
        }
        if (!state_.Busy) {
            break;
        }
        Reopen(oldBaud);
        if (Listen(ListenMs(), false, kChangeSpeedError) == FrameKind::Acknowledge) {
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
        const FrameKind heard = Listen(ListenMs(), idleToo, message);
        if (heard != FrameKind::None) {
            Show({.step = RunStep::DeviceFoundAtSpeed,
                  .text = kDeviceFoundAtSpeedText + std::to_string(baud),
                  .baud = baud});
            if (heard == FrameKind::Idle) {
                kept_ = heard;  // the idle frame is the next reader's
                keptOn_ = state_.PortHandle;
                keptAt_ = state_.PortBaud;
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

bool DeviceLink::LeaveAfterCancel() {
    // Two of the controller's pauses hold one of its frames wherever the
    // wait starts; a controller writing a slow block answers after it. Never
    // longer than an operator waits for a cancel to take.
    constexpr std::int64_t kLongestLeaveMs = 2000;
    const std::int64_t until =
        Now() + std::min(kLongestLeaveMs,
                         std::max({QuietTimeMs(state_.PortBaud), 2 * framePeriodMs_ + kListenMs / 5,
                                   patience_.Ms(state_.PortBaud)}));
    const auto idleHeard = [this] {
        Show({RunStep::Finished, "Завершено"});
        return true;
    };
    if (TakeKept(FrameKind::Idle)) {
        return idleHeard();
    }
    while (Now() < until) {
        Pass();
        if (ReadByte(kReadNulNulError) != kSyncByte) {
            continue;
        }
        if (ReadShortFrameBody(FrameKind::Idle, kReadNulNulError)) {
            return idleHeard();
        }
        if (TakeKept(FrameKind::Acknowledge)) {
            serial_.Sleep(kFramePauseMs);
            SendExitProg();
        }
    }
    return false;
}

void DeviceLink::Reopen(std::int32_t baud) {
    access_.SetLineSpeed(baud);
    DropUntakenInput();  // heard at the old speed, purged with the port's input
    lastShortFrameMs_ = -1;
}

bool DeviceLink::WaitForAcknowledge(const char* message) {
    std::int64_t quietUntil = Now() + AcknowledgeQuietMs();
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
            quietUntil = Now() + AcknowledgeQuietMs();
        }
    }
}

DeviceLink::AnswerHead DeviceLink::WaitForAnswerStart(std::uint8_t value, std::int64_t untilMs,
                                                      const char* message) {
    for (;;) {
        if (!state_.Busy) {
            return AnswerHead::Cancelled;
        }
        Pass();
        // A byte already in is taken however late the host comes to read it.
        if (ReadByte(message) == value) {
            return AnswerHead::Ours;
        }
        if (Now() >= untilMs) {
            return AnswerHead::Quiet;
        }
    }
}

bool DeviceLink::TakeWaitingAnswerStart(std::uint8_t value, const char* message) {
    for (;;) {
        const auto byte = ReadByte(message);
        if (!byte) {
            return false;
        }
        if (*byte == value) {
            return true;
        }
    }
}

DeviceLink::AnswerHead DeviceLink::WaitForAnswerHead(std::uint8_t length, std::int64_t untilMs,
                                                     const char* message) {
    bool synced = false;  // a sync byte was read that may begin the answer
    for (;;) {
        if (!synced) {
            const AnswerHead start = WaitForAnswerStart(kSyncByte, untilMs, message);
            if (start != AnswerHead::Ours) {
                return start;
            }
        }
        const auto got = ReadByte(message);
        if (got == length) {
            return AnswerHead::Ours;
        }
        // An idle or acknowledge frame the controller sent before it had
        // ours is passed over (its tail holds no sync byte), and so is one
        // cut off after its sync byte when the controller heard ours: an
        // answer comes whole, its length right after its sync byte. A
        // controller that goes on sending them never had ours. Anything
        // else is a damaged answer: no use waiting on.
        synced = got == kSyncByte;
        if (got && !synced && got != kIdleFrame[1]) {
            return AnswerHead::Other;
        }
        if (Now() >= untilMs) {
            return AnswerHead::Quiet;
        }
    }
}

bool DeviceLink::BlockAnswerCame(AnswerHead head, std::int64_t sentMs, std::int32_t baud) {
    switch (head) {
        case AnswerHead::Ours:
            patience_.Answered(Now() - sentMs, baud);
            return true;
        case AnswerHead::Quiet:
            patience_.TimedOut(baud);
            return false;
        case AnswerHead::Other:
        case AnswerHead::Cancelled:
            break;
    }
    return false;
}

void DeviceLink::BeginBlock() {
    if (!blockBegun_ || blockAddress_ != state_.CurrentAddress) {
        blockBegun_ = true;
        blockAddress_ = state_.CurrentAddress;
        unanswered_ = 0;
    }
}

void DeviceLink::TakeBusAnswerBody() {
    std::uint8_t rest[9];
    // The answer's body is not examined, only taken in whole, so that none
    // of it is mistaken for the start of another answer.
    ReadAnswerRest(rest, sizeof rest, kWriteBlockError);
    unanswered_ = std::max(0, unanswered_ - 1);
}

bool DeviceLink::FinishBusBlock() {
    // The device answers every sending it heard, in order: answers to the
    // earlier sendings of this block come before any answer to the next one,
    // and must not be taken for it. Each is waited for as long as an answer
    // may take; one that does not come was lost with its frame.
    while (unanswered_ > 0 && state_.Busy) {
        const std::int64_t until = Now() + patience_.Ms(state_.PortBaud);
        if (WaitForAnswerStart(state_.BusAddress, until, kWriteBlockError) != AnswerHead::Ours) {
            break;
        }
        TakeBusAnswerBody();
    }
    blockBegun_ = false;
    unanswered_ = 0;
    return true;
}

bool DeviceLink::WriteBlock() {
    RequirePort(kWriteBlockError);
    BeginBlock();
    if (unanswered_ == 0) {
        Purge();
    } else if (TakeWaitingAnswerStart(state_.BusAddress, kWriteBlockError)) {
        // The answer to an earlier sending came during the pause: no need to
        // send the block again.
        TakeBusAnswerBody();
        return FinishBusBlock();
    }
    const BusBlockFrame frame =
        BuildBusBlockFrame(state_.BusAddress, state_.CurrentAddress, state_.BlockData);
    state_.Checksum = frame.back();
    Write(frame.data(), frame.size(), kWriteBlockError);
    ++unanswered_;

    const std::int64_t sent = Now();
    const std::int32_t baud = state_.PortBaud;
    const std::int64_t until = sent + patience_.Ms(baud);
    if (!BlockAnswerCame(WaitForAnswerStart(state_.BusAddress, until, kWriteBlockError), sent,
                         baud)) {
        return false;
    }
    TakeBusAnswerBody();
    return FinishBusBlock();
}

bool DeviceLink::WriteBlockLb5() {
    RequirePort(kWriteBlockError);
    echoDiffered_ = false;
    Purge();
    if (!WaitForAcknowledge(kWriteBlockError)) {
        return false;
    }
    serial_.Sleep(kFramePauseMs);
    // The controller went on acknowledging during the pause: at the fast
    // speeds hundreds of bytes, all to be read before its answer, one at a
    // time. They say nothing the acknowledge frame above did not.
    Purge();

    const LinkBlockFrame frame = BuildLinkBlockFrame(state_.CurrentAddress, state_.BlockData);
    state_.Checksum = frame.back();
    Write(frame.data(), frame.size(), kWriteBlockError);

    const std::int64_t sent = Now();
    const std::int32_t baud = state_.PortBaud;
    const std::int64_t until = sent + patience_.Ms(baud);
    if (!BlockAnswerCame(WaitForAnswerHead(kBlockLength, until, kWriteBlockError), sent, baud)) {
        return false;
    }
    // The answer repeats the frame from its length byte: the header says
    // which block it is, the data what the controller wrote.
    std::uint8_t answer[135];
    const std::size_t got = ReadAnswerRest(answer, sizeof answer, kWriteBlockError);
    const std::uint8_t header[6] = {
        kBlockAnswerCommand, frame[3], frame[4], frame[5], frame[6], 0x80};
    for (std::size_t i = 0; i < sizeof header; ++i) {
        if (i >= got || answer[i] != header[i]) {
            return false;
        }
    }
    // The echo's data lies at the frame's offsets 8..135; its checksum is
    // not looked at.
    const bool sameData = got >= 134 && std::equal(answer + 6, answer + 134, frame.begin() + 8);
    echoDiffered_ = got >= 134 && !sameData;
    return sameData;
}

}  // namespace gl7
