#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/SharedState.h"
#include "serial/SerialService.h"
#include "core/RunObserver.h"

namespace gl7 {

// The device's framed byte protocol over the open port: the controller's idle
// and acknowledge frames, entering and leaving programming mode, the speed
// negotiation, and the block writes of both modes.
//
// Every operation returns false when the device did not confirm or when it
// found Busy cleared; the caller retries or gives up. Every wait tests Busy and
// dispatches pending window events on each pass, so "Выйти" can cancel.
// An operation that needs the port and finds none, or whose read or write
// fails (the adapter vanished), raises GeneralError with its own message.
class DeviceLink {
public:
    DeviceLink(SharedState& state, SerialService& serial, RunObserver& observer)
        : state_(state), serial_(serial), observer_(observer) {}

    bool ReadProg();       // an acknowledge frame was read
    bool ReadNulNul();     // an idle frame was read
    bool SendStartProg();  // always true after writing the start frame
    bool SendExitProg();   // always true after writing the exit frame
    bool EnterProg();      // the controller is in programming mode
    bool ExitProg();       // RS-485 mode: nothing to send; false without a port
    bool ExitProgLb5();    // the controller left programming mode; false without a port
    bool ChangeSpeed();    // the controller answered within 5 % of RequestedBaud
    bool WriteBlock();     // RS-485: an answer began with the bus address
    bool WriteBlockLb5();  // the controller echoed the block's header

private:
    void RequirePort(const char* message) const;
    // One read of up to `count` bytes; a port failure raises `message`.
    std::size_t Read(std::uint8_t* buffer, std::size_t count, const char* message);
    std::optional<std::uint8_t> ReadByte(const char* message);
    // Reads one byte per expected value and compares in order; a byte that
    // does not come counts as a difference.
    bool ReadExpected(std::initializer_list<std::uint8_t> expected, const char* message);
    void Write(const std::uint8_t* data, std::size_t count, const char* message);
    void Show(const std::string& status);
    // Each pass: Busy, dispatch, then an acknowledge frame (ReadProg) or one
    // byte equal to `value`. False when Busy was found cleared.
    bool WaitForAcknowledge();
    bool WaitForByte(std::uint8_t value, const char* message);

    SharedState& state_;
    SerialService& serial_;
    RunObserver& observer_;
};

}  // namespace gl7
