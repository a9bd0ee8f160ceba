#include "serial/PortAccess.h"

#include "serial/CommSettings.h"
#include "serial/PortNames.h"

namespace gl7 {

bool PortAccess::OpenCommPort() {
    state_.PortHandle = serial_.Open(state_.PortName);
    if (state_.PortHandle == kNoPort) {
        return false;
    }
    const bool result = ApplyLineSettings();
    serial_.SetupQueues(state_.PortHandle, kPortQueueBytes, kPortQueueBytes);
    // A port starts with empty queues on Windows and a real UART's driver
    // drops its buffers at the last close, but a pty keeps what arrived while
    // nobody listened: stale frames of an earlier run must not be taken for
    // the device's answers now.
    serial_.Purge(state_.PortHandle);
    return result;
}

bool PortAccess::ApplyLineSettings() {
    serial_.GetState(state_.PortHandle, state_.PortDcb);
    state_.DcbText = BuildDcbText(state_.PortBaud);
    if (BuildCommDcb(state_.DcbText, state_.PortDcb)) {
        return serial_.SetState(state_.PortHandle, state_.PortDcb);
    }
    return true;
}

void PortAccess::CloseCommPort() {
    if (state_.PortHandle != kNoPort) {
        serial_.Close(state_.PortHandle);
    }
    state_.PortHandle = kNoPort;
}

bool PortAccess::SetLineSpeed(std::int32_t baud) {
    state_.PortBaud = baud;
    if (state_.PortHandle == kNoPort) {
        return OpenCommPort();
    }
    const bool result = ApplyLineSettings();
    // Bytes heard at the old speed are garbage at the new one.
    serial_.Purge(state_.PortHandle);
    return result;
}

std::vector<std::string> PortAccess::ScanPorts() {
    std::vector<std::string> entries;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        state_.PortNumber = n;
        state_.PortName = std::string(kDevicePathPrefix) + "Com" + std::to_string(n);
        if (OpenCommPort()) {
            entries.push_back("COM" + std::to_string(state_.PortNumber));
        }
        CloseCommPort();
    }
    return entries;
}

void PortAccess::OpenChosenPort(const std::string& entry) {
    // A list entry is a port name; the command line may also name a device
    // file, which is its own device path.
    state_.PortName = IsDevicePath(entry) ? entry : std::string(kDevicePathPrefix) + entry;
    OpenCommPort();
}

void PortAccess::ApplyLinkTimeouts() {
    state_.PortTimeouts = kLinkTimeouts;
    serial_.SetTimeouts(state_.PortHandle, state_.PortTimeouts);
}

}  // namespace gl7
