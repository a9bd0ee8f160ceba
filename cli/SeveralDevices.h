#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/RunObserver.h"
#include "core/SharedState.h"

namespace gl7::tools {

// Where one file goes: every port at once, and on each port (RS-485) every
// bus address in turn.
struct SeveralDevices {
    std::vector<std::string> ports;
    std::vector<std::uint8_t> buses;  // RS-485 mode; empty in autonomous mode
    bool json = false;
    std::uint32_t timeout = 60;  // --timeout, per device
};

// Writes the checked file of `choices` into every device of `devices`, each
// in a session and on a thread of its own, so that one device failing,
// vanishing or being slow never holds the others. Ctrl-C cancels them all.
// Prints each device's events (JSON lines carry "port" and "bus"), one
// result per device and a summary. Returns 0 when every device is done or
// cut short; otherwise the worst device's exit code (2 over 3 over 1).
int WriteSeveralDevices(const OperatorChoices& choices, const SeveralDevices& devices);

// The exit code of one device's result, and of two the worse: 2 over 3 over
// 1 over 0.
int ExitCodeOf(RunResult result);
int WorseExitCode(int a, int b);

}  // namespace gl7::tools
