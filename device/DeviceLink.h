#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/RunObserver.h"
#include "core/SharedState.h"
#include "device/LinkTiming.h"
#include "device/SilenceClock.h"
#include "serial/PortAccess.h"
#include "serial/SerialService.h"

namespace gl7 {

// Statuses of the host's own steps: the start frame sent (the operator is
// asked to switch the device on) and the exit frame sent.
inline constexpr const char* kStartFrameSentText = "Включите ЖМ";
inline constexpr const char* kExitFrameSentText = "Выход из программирования...";
// The controller was heard at another speed than expected; the speed follows.
inline constexpr const char* kDeviceFoundAtSpeedText = "Устройство найдено на скорости ";

// The device's framed byte protocol over the open port: the controller's idle
// and acknowledge frames, entering and leaving programming mode, the speed
// negotiation, and the block writes of both modes.
//
// Every operation returns false when the device did not confirm or when it
// found Busy cleared; the caller retries or gives up. Every wait tests Busy and
// dispatches pending window events on each pass, so "Выйти" can cancel, and
// reports each whole second in which nothing at all came from the device.
// An operation that needs the port and finds none, or whose read or write
// fails (the adapter vanished), raises GeneralError with its own message.
//
// No lost frame leaves a wait without an end while the device is there:
// - a wait for an answer that hears nothing for a quiet time (QuietTimeMs)
//   ends the attempt as not confirmed, and the run sends again;
// - a speed answer that is lost or damaged is not guessed at: the link
//   listens at the requested speed and at the old one until it hears the
//   controller, and so learns whether it switched;
// - a controller heard at no speed where the link expects it is looked for
//   at the other speeds of the list (one left at a higher speed by a run that
//   lost its answer or was cancelled), and the link carries on where it is;
// - idle and acknowledge frames are read whole from their sync byte: when the
//   reader that wanted the one reads the other, it keeps that frame for the
//   next reader instead of leaving its tail behind;
// - the input is purged before a frame goes out, never after it: an answer
//   can only come after its frame, and every byte of it is kept, however
//   late the host gets round to reading;
// - the wait for a block's answer grows for a device that answers late
//   (AnswerPatience), and the controller's pause between its frames is
//   learnt, so a slow device is written, only more slowly;
// - an RS-485 answer says nothing of the block it answers: after a block was
//   sent more than once, the answers to the earlier sendings are taken in
//   before the next block goes, so no answer is ever taken for a later block.
//
// A failed read or write raises the operation's message with the system's
// reason on a second line.
class DeviceLink {
  public:
    DeviceLink(SessionState& state, SerialService& serial, RunObserver& observer)
        : state_(state),
          serial_(serial),
          observer_(observer),
          access_(state, serial),
          silence_(serial, observer) {}

    bool ReadProg();       // an acknowledge frame was read
    bool ReadNulNul();     // an idle frame was read
    bool SendStartProg();  // always true after writing the start frame
    bool SendExitProg();   // always true after writing the exit frame
    bool EnterProg();      // the controller is in programming mode
    bool ExitProg();       // RS-485 mode: nothing to send; false without a port
    // The controller left programming mode; false without a port. After a
    // cancel (Busy cleared) it still sends exit frames for as long as the
    // controller's frames take to come (at least two of its pauses, at most
    // 2 s), so a cancelled device is left whenever it can be reached.
    bool ExitProgLb5();
    bool ChangeSpeed();    // the controller switched to (within 5 % of) RequestedBaud
    bool WriteBlock();     // RS-485: an answer began with the bus address
    bool WriteBlockLb5();  // the controller echoed the block: header and data

    // Puts the port at `baud`; input heard at the old speed is dropped, also
    // what was read and not yet taken.
    void SetLineSpeed(std::int32_t baud) { Reopen(baud); }
    // A run begins on a freshly opened port: the silence is counted from now.
    void BeginRun();
    // The time since the last byte was the operator's (a message box was
    // open), not the device's silence.
    void RestartSilenceClock();
    // Whether an acknowledge frame was heard in this run: the controller
    // entered programming mode.
    bool HeardInProgrammingMode() const { return heardAcknowledge_; }
    // Whether the last WriteBlockLb5 returned false because the controller
    // echoed the block's header with other data: it wrote something else.
    bool EchoDiffered() const { return echoDiffered_; }

  private:
    enum class FrameKind { None, Idle, Acknowledge };
    enum class SpeedAnswer { Heard, NotHeard, Cancelled };

    void RequirePort(const char* message) const;
    // Raises `message` with the reason the port failed on a second line.
    [[noreturn]] void PortFailed(const char* message, int errorNumber) const;
    std::int64_t Now() const { return serial_.ClockMs(); }
    // One read of up to `count` bytes, the bytes read ahead first; a port
    // failure raises `message`.
    std::size_t Read(std::uint8_t* buffer, std::size_t count, const char* message);
    // The next byte. When none is read ahead, up to `coming` bytes are read
    // at once: the caller expects that many to follow (the rest of a frame),
    // so a slow line wakes the host once for them, not once a byte.
    std::optional<std::uint8_t> ReadByte(const char* message, std::size_t coming = 1);
    // Moves up to `count` bytes read ahead to `buffer`; how many. Bytes read
    // on another port or at another speed are dropped.
    std::size_t TakeAhead(std::uint8_t* buffer, std::size_t count);
    // Reads the `count` bytes of an answer that has begun. Its bytes may come
    // in bursts (a USB adapter hands them over every few milliseconds, a busy
    // machine delivers them late), so a pause longer than the port's gap time
    // does not cut it short; a pause of kAnswerGapMs, a cancel, or a trickle
    // outlasting the line's quiet time does. Returns how many came.
    std::size_t ReadAnswerRest(std::uint8_t* buffer, std::size_t count, const char* message);
    // Reads one byte per expected value and compares in order; a byte that
    // does not come counts as a difference.
    bool ReadExpected(std::initializer_list<std::uint8_t> expected, const char* message);
    void Write(const std::uint8_t* data, std::size_t count, const char* message);
    void Purge();
    // Forgets the input read but not yet taken (a frame kept for the next
    // reader, the bytes read ahead): the port's input went with a purge.
    void DropUntakenInput();
    // A whole idle or acknowledge frame was read: the pause since the one
    // before tells the controller's frame period.
    void ShortFrameRead();
    // How long the controller may send nothing in programming mode before it
    // is looked for at other speeds, and how long to listen at one speed.
    std::int64_t AcknowledgeQuietMs() const;
    std::int64_t ListenMs() const;
    void Show(const RunStatus& status);
    // A pass of a wait: the silence report, then pending window events.
    void Pass();

    // After a sync byte: reads the rest of an idle or acknowledge frame.
    // True when it is `wanted`; when it is the other one, it is kept for the
    // next reader and the result is false.
    bool ReadShortFrameBody(FrameKind wanted, const char* message);
    // Takes a kept frame: true when one of `kind` was kept for this port.
    // A kept frame of the other kind is passed over.
    bool TakeKept(FrameKind kind);
    bool ReadNulNulUntil(std::optional<std::int64_t> deadlineMs);

    // Each pass: Busy, dispatch, an acknowledge frame. When none comes for a
    // quiet time, the controller is looked for at the other speeds. False
    // when Busy was found cleared.
    bool WaitForAcknowledge(const char* message);
    enum class AnswerHead { Ours, Other, Quiet, Cancelled };
    // Waits for an answer byte `value` after a frame went out: Ours when it
    // came, Quiet when it had not by `untilMs`, Cancelled when Busy was cleared.
    AnswerHead WaitForAnswerStart(std::uint8_t value, std::int64_t untilMs, const char* message);
    // Takes a byte `value` already in the input, skipping the bytes before
    // it; false when the input runs dry first.
    bool TakeWaitingAnswerStart(std::uint8_t value, const char* message);
    // Reads the 9 bytes after the bus address; counts the answer.
    void TakeBusAnswerBody();
    // The block is confirmed: takes in the answers still due to its earlier
    // sendings. Always true.
    bool FinishBusBlock();
    // Waits for a controller's answer: its sync byte, then `length`. Idle and
    // acknowledge frames that come first (sent before the controller had the
    // frame) and anything else that is not the answer are passed over.
    AnswerHead WaitForAnswerHead(std::uint8_t length, std::int64_t untilMs, const char* message);
    SpeedAnswer WaitForSpeedAnswer(std::int64_t sentMs);
    // The speed answer was lost or damaged: listens at RequestedBaud and at
    // `oldBaud` in turn until the controller is heard at one of them.
    bool FindWhetherSpeedChanged(std::int32_t oldBaud);
    // Listens at the other speeds of the list for the controller's frames
    // (idle ones too when `idleToo`); the port stays at the speed where it was
    // heard. Not heard anywhere: the port is back at the speed it had.
    FrameKind LookForController(bool idleToo, const char* message);
    // Listens for up to `ms` for a whole idle or acknowledge frame.
    FrameKind Listen(std::int64_t ms, bool idleToo, const char* message);
    void Reopen(std::int32_t baud);
    // ExitProgLb5 after a cancel: bounded, whatever Busy says.
    bool LeaveAfterCancel();
    // How the wait for a block's answer (sent at `sentMs`, at `baud`) ended
    // teaches the answer's patience; true when the answer came.
    bool BlockAnswerCame(AnswerHead head, std::int64_t sentMs, std::int32_t baud);
    // Starts the sendings of the block at CurrentAddress, unless they began
    // already (a resend).
    void BeginBlock();

    SessionState& state_;
    SerialService& serial_;
    RunObserver& observer_;
    PortAccess access_;
    SilenceClock silence_;
    FrameKind kept_ = FrameKind::None;
    PortHandleType keptOn_ = kNoPort;
    // Input read but not yet taken by the frame readers: at most a frame.
    std::array<std::uint8_t, 8> ahead_{};
    std::size_t aheadFrom_ = 0;
    std::size_t aheadTo_ = 0;
    PortHandleType aheadOn_ = kNoPort;
    std::int32_t aheadAt_ = 0;
    std::int32_t keptAt_ = 0;  // the line speed it was heard at
    bool echoDiffered_ = false;
    AnswerPatience patience_;
    // The block being sent, and how many times it went out without its
    // answers all heard.
    std::uint32_t blockAddress_ = 0;
    bool blockBegun_ = false;
    int unanswered_ = 0;
    // When the last whole idle or acknowledge frame was read (-1: none since
    // the host last wrote or changed the speed), and the longest pause seen
    // between two of them.
    std::int64_t lastShortFrameMs_ = -1;
    std::int64_t framePeriodMs_ = 0;
    bool heardAcknowledge_ = false;
};

}  // namespace gl7
