#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/SharedState.h"

namespace gl7::tools {

// gl7tool write --each-device: the production loop on the command line.
struct EachDevice {
    std::vector<std::string> ports;
    bool json = false;
    std::uint32_t timeout = 60;  // --timeout, per device
    std::string historyPath;     // the history log; the windows' own when empty
};

// Writes the checked file of `choices` (autonomous mode) into every device
// plugged in at any of the ports, one after another on each port, all ports
// at once, until Ctrl-C: the first ends the loop after the writes in
// progress, the second cancels them. One line per device written ("device 7
// on COM3: done, 3.1 s"; in JSON a result line with "port" and "device"),
// each also a line in the history log, then a summary. Returns 0 when every
// device is done or cut short; otherwise the worst device's exit code (2
// over 3 over 1); a port that does not open or is lost counts as an error.
int WriteEachDevice(const OperatorChoices& choices, const EachDevice& options);

}  // namespace gl7::tools
