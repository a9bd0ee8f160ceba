#pragma once

#include <string>
#include <vector>

#include "core/SharedState.h"
#include "serial/SerialService.h"

namespace gl7 {

inline constexpr std::uint32_t kPortQueueBytes = 8192;

// Opening, configuring and closing the one serial port of a PortState.
// Nothing here reports to the operator.
class PortAccess {
  public:
    PortAccess(PortState& state, SerialService& serial) : state_(state), serial_(serial) {}

    // Opens PortName at PortBaud, 8N1, no output flow control, and empties
    // its input. True when the port opened and took the settings, and also
    // when it opened but the settings text could not be read (the port keeps
    // what it had). False when it did not open (LastOpenError says why), and
    // when it refused the settings: it stays open then, and PortHandle holds it.
    bool OpenCommPort();

    // Why the last open did not work; cause None after one that did.
    const PortOpenError& LastOpenError() const { return serial_.LastOpenError(); }

    // Closes the port if one is open; PortHandle is the no-port value after.
    void CloseCommPort();

    // Moves the open port to `baud` (PortBaud holds it after) and empties its
    // input. The port stays open, so no other program can take it between two
    // speeds; without an open port it is opened at `baud`. False when the
    // port refused the speed or did not open.
    bool SetLineSpeed(std::int32_t baud);

    // Tries COM1..COM255 in order at 10417 baud (PortBaud must hold it) and
    // returns the entries ("COMn") of those that open and take the line
    // settings. No port is open afterwards.
    std::vector<std::string> ScanPorts();

    // The start button's first step: opens the chosen list entry ("COM3" is
    // opened as \\.\COM3). The open's result is not looked at: a run on a
    // port that did not open meets the no-port value at its first operation.
    void OpenChosenPort(const std::string& entry);

    // Sets the link's time-outs on the open port: reads of N bytes end within
    // 2*N+1 ms or after a 2 ms gap, writes within 2*N+2 ms.
    void ApplyLinkTimeouts();

  private:
    // PortBaud, 8N1, no output flow control on the open port; true also when
    // the settings text could not be read (the port keeps what it had).
    bool ApplyLineSettings();

    PortState& state_;
    SerialService& serial_;
};

}  // namespace gl7
