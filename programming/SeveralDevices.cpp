/*
 * Builds the devices of a write to several devices into per-port lists and writes them, a thread
 * per port. DevicesByPort makes the lists from ports and bus addresses, GroupByPort from a flat
 * list; ChoicesFor gives each device its own copy of the operator's choices. WriteEveryDevice runs
 * the caller's write step over every list, the devices of one port in turn, and ResultCounts
 * tallies how the writes ended.
 */
#include "programming/SeveralDevices.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

namespace gl7 {

std::string BusAddressText(std::uint8_t address) {
    // Four bytes hold two hex digits and the terminator; an 8-bit address is at most two digits,
    // so "%02X" never truncates.
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(address));
    return text;
}

std::string DeviceTarget::Name() const {
    return bus ? port + " " + BusAddressText(address) : port;
}

std::vector<std::vector<DeviceTarget>> DevicesByPort(const std::vector<std::string>& ports,
                                                     const std::vector<std::uint8_t>& buses) {
    std::vector<std::vector<DeviceTarget>> byPort;
    for (const std::string& port : ports) {
        std::vector<DeviceTarget> devices;
        // With no bus addresses a port gets exactly one device, outside bus mode, at address 0.
        if (buses.empty()) {
            devices.push_back({port, false, 0});
        }
        for (const std::uint8_t bus : buses) {
            devices.push_back({port, true, bus});
        }
        byPort.push_back(std::move(devices));
    }
    return byPort;
}

std::vector<std::vector<DeviceTarget>> GroupByPort(const std::vector<DeviceTarget>& devices) {
    std::vector<std::vector<DeviceTarget>> byPort;
    for (const DeviceTarget& device : devices) {
        // Each inner list is created holding its first device, so front() is never taken on an
        // empty list. For A, B, A the result is [[A, A], [B]].
        const auto port = std::find_if(byPort.begin(), byPort.end(), [&device](const auto& on) {
            return on.front().port == device.port;
        });
        if (port == byPort.end()) {
            byPort.push_back({device});
        } else {
            port->push_back(device);
        }
    }
    return byPort;
}

OperatorChoices ChoicesFor(const OperatorChoices& choices, const DeviceTarget& device) {
    OperatorChoices own = choices;
    // Outside bus mode the copy keeps whatever BusAddress the shared choices already held.
    if (device.bus) {
        own.BusAddress = device.address;
    }
    return own;
}

void ResultCounts::Add(RunResult result) {
    // A value outside the four cases is counted nowhere, so Total would not include it.
    switch (result) {
        case RunResult::Done:
            ++done;
            return;
        case RunResult::CutShort:
            ++cutShort;
            return;
        case RunResult::Cancelled:
            ++cancelled;
            return;
        case RunResult::Error:
            ++error;
            return;
    }
}

std::vector<std::vector<RunResult>> WriteEveryDevice(
    const std::vector<std::vector<DeviceTarget>>& byPort, const SeveralWriteSteps& steps) {
    // Every slot starts as Error so that each result is set even for a device whose step never
    // assigned it.
    std::vector<std::vector<RunResult>> results(byPort.size());
    {
        // The jthreads join when this block closes, so every port is through before `results` is
        // returned; each thread writes only its own row p, so no lock is needed.
        std::vector<std::jthread> threads;
        for (std::size_t p = 0; p < byPort.size(); ++p) {
            results[p].assign(byPort[p].size(), RunResult::Error);
            threads.emplace_back([&byPort, &steps, &results, p] {
                for (std::size_t i = 0; i < byPort[p].size(); ++i) {
                    const DeviceTarget& device = byPort[p][i];
                    // An empty `stopped` never stops the write; the check comes before each
                    // device, so a device already begun is not cut off by it.
                    if (steps.stopped && steps.stopped()) {
                        results[p][i] = RunResult::Cancelled;
                        if (steps.skipped) {
                            steps.skipped(device);
                        }
                        continue;
                    }
                    try {
                        results[p][i] = steps.write(device);
                    } catch (const std::exception&) {
                        results[p][i] = RunResult::Error;
                    }
                }
            });
        }
    }
    return results;
}

}  // namespace gl7
