#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/RunObserver.h"
#include "core/SharedState.h"

namespace gl7 {

// One device of several written at once: a port, and in RS-485 mode the bus
// address it answers at.
struct DeviceTarget {
    std::string port;  // the port list's entry, "COM3", or a device path
    bool bus = false;
    std::uint8_t address = 0;

    // "COM3", or "COM3 E9" on a bus.
    std::string Name() const;
    friend bool operator==(const DeviceTarget&, const DeviceTarget&) = default;
};

// "E8", "E9".
std::string BusAddressText(std::uint8_t address);

// Every device to write, port by port, in the order given: one device a port
// in autonomous mode (`buses` empty), one a bus address on every port in
// RS-485 mode.
std::vector<std::vector<DeviceTarget>> DevicesByPort(const std::vector<std::string>& ports,
                                                     const std::vector<std::uint8_t>& buses);

// `devices` port by port: each port's devices in their order, the ports in
// the order of their first device.
std::vector<std::vector<DeviceTarget>> GroupByPort(const std::vector<DeviceTarget>& devices);

// The choices one device's write starts from: `choices`, at the device's bus
// address.
OperatorChoices ChoicesFor(const OperatorChoices& choices, const DeviceTarget& device);

// How many writes ended which way.
struct ResultCounts {
    int done = 0;
    int cutShort = 0;
    int cancelled = 0;
    int error = 0;

    void Add(RunResult result);
    int Total() const { return done + cutShort + cancelled + error; }
    friend bool operator==(const ResultCounts&, const ResultCounts&) = default;
};

// What writing every device asks of its caller.
struct SeveralWriteSteps {
    // Writes one device, on its port's thread; returns how the write ended.
    // Should not throw: an exception counts as that device's error.
    std::function<RunResult(const DeviceTarget&)> write;
    // Asked before each device is begun, from its port's thread: once true,
    // the devices not yet begun are not written.
    std::function<bool()> stopped;
    // A device not begun because `stopped` said so; it counts as cancelled.
    std::function<void(const DeviceTarget&)> skipped;
};

// Writes every device of `byPort`: the ports at once, a thread each, so that
// one device failing, vanishing or being slow never holds another port; on
// one port the devices in turn, since devices on one bus share the line and
// never two frames may go on it at once. Returns when every port is through,
// with each device's result in the order of `byPort`.
std::vector<std::vector<RunResult>> WriteEveryDevice(
    const std::vector<std::vector<DeviceTarget>>& byPort, const SeveralWriteSteps& steps);

}  // namespace gl7
