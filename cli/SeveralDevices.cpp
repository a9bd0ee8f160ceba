#include "cli/SeveralDevices.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "cli/CancelSignal.h"
#include "cli/ExitCodes.h"
#include "cli/JsonOutput.h"
#include "cli/WatchedWrite.h"
#include "serial/PortOpenFailureText.h"

namespace gl7::tools {
namespace {

std::string BusText(std::uint8_t bus) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(bus));
    return text;
}

// One device: a port, and its bus address in RS-485 mode.
struct Device {
    std::string port;
    bool bus = false;
    std::uint8_t address = 0;

    std::string Name() const { return bus ? port + " " + BusText(address) : port; }
};

// The console shared by every device's thread: one line at a time, each
// marked with its device. On a terminal, one progress row per device,
// redrawn in place on standard error.
class SharedConsole {
  public:
    SharedConsole(bool json, const std::vector<Device>& devices)
        : json_(json), rows_(!json && ::isatty(2) != 0) {
        for (const Device& device : devices) {
            order_.push_back(device.Name());
            states_[device.Name()] = Row{};
        }
    }

    void Event(const Device& device, Json line) {
        std::lock_guard<std::mutex> lock(mutex_);
        PrintJsonLine(Marked(device, std::move(line)));
        std::fflush(stdout);
    }

    void Status(const Device& device, const std::string& text, int percent) {
        std::lock_guard<std::mutex> lock(mutex_);
        Row& row = states_[device.Name()];
        if (percent >= 0) {
            row.percent = percent;
        }
        if (text.empty() || text == row.state) {
            Redraw();
            return;
        }
        row.state = text;
        if (json_) {
            return;
        }
        if (rows_) {
            Redraw();
        } else {
            std::printf("%s: %s\n", device.Name().c_str(), text.c_str());
            std::fflush(stdout);
        }
    }

    void Result(const Device& device, const RunOutcome& outcome, RunResult result,
                const std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        states_[device.Name()].state = RunResultName(result);
        if (json_) {
            Json line = {{"result", RunResultName(result)}};
            if (outcome.controllerExit != ControllerExit::NotApplicable) {
                line["device_left"] = outcome.controllerExit != ControllerExit::NotConfirmed;
            } else if (device.bus) {
                line["device_left"] = nullptr;
            }
            if (!error.empty()) {
                line["error"] = error;
            }
            PrintJsonLine(Marked(device, std::move(line)));
        } else {
            Redraw();
            if (!error.empty()) {
                std::fprintf(stderr, "gl7tool: %s: %s\n", device.Name().c_str(), error.c_str());
            }
            std::printf("%s: %s\n", device.Name().c_str(), RunResultName(result));
        }
        std::fflush(stdout);
    }

    void Summary(const std::map<RunResult, int>& counts) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto count = [&counts](RunResult r) {
            const auto it = counts.find(r);
            return it == counts.end() ? 0 : it->second;
        };
        if (json_) {
            PrintJsonLine({{"summary",
                            {{"done", count(RunResult::Done)},
                             {"cut_short", count(RunResult::CutShort)},
                             {"cancelled", count(RunResult::Cancelled)},
                             {"error", count(RunResult::Error)}}}});
        } else {
            std::printf("summary: %d done, %d cut short, %d cancelled, %d error\n",
                        count(RunResult::Done), count(RunResult::CutShort),
                        count(RunResult::Cancelled), count(RunResult::Error));
        }
        std::fflush(stdout);
    }

  private:
    struct Row {
        int percent = 0;
        std::string state = "waiting";
    };

    Json Marked(const Device& device, Json line) const {
        Json marked = {{"port", device.port}};
        if (device.bus) {
            marked["bus"] = BusText(device.address);
        }
        for (auto& [key, value] : line.items()) {
            marked[key] = value;
        }
        return marked;
    }

    // Every device's row, from the first: the cursor goes back up over the
    // rows drawn before.
    void Redraw() {
        if (!rows_) {
            return;
        }
        if (drawn_ > 0) {
            std::fprintf(stderr, "\033[%dA", drawn_);
        }
        for (const std::string& name : order_) {
            const Row& row = states_[name];
            std::fprintf(stderr, "\r\033[K%-24s %3d %%  %s\n", name.c_str(), row.percent,
                         row.state.c_str());
        }
        drawn_ = static_cast<int>(order_.size());
        std::fflush(stderr);
    }

    std::mutex mutex_;
    bool json_;
    bool rows_;
    int drawn_ = 0;
    std::vector<std::string> order_;
    std::map<std::string, Row> states_;
};

// One device's events, to the shared console.
class DeviceObserver : public RunObserver {
  public:
    DeviceObserver(SharedConsole& console, Device device, bool json)
        : console_(console), device_(std::move(device)), json_(json) {}

    void StatusChanged(const RunStatus& status) override {
        if (json_) {
            if (status.text == last_) {
                return;
            }
            last_ = status.text;
            console_.Event(device_, StatusLine(status));
        } else {
            console_.Status(device_, status.text, -1);
        }
    }
    void BlockWritten(std::uint32_t address, int percent) override {
        if (json_) {
            console_.Event(device_, {{"progress", percent}, {"address", address}});
        } else {
            console_.Status(device_, {}, percent);
        }
    }
    void AllBlocksWritten() override {}
    void DeviceSilent(std::uint32_t seconds) override {
        if (json_) {
            console_.Event(device_, {{"silent", seconds}});
        }
    }
    void SpeedListEnabled(bool) override {}
    void ShowMessage(const std::string& text, const std::string& caption) override {
        if (json_) {
            console_.Event(device_, {{"message", text}, {"caption", caption}});
        } else {
            console_.Status(device_, caption + ": " + text, -1);
        }
    }
    void RunFinished(const RunOutcome&) override {}
    void ReopenPreview() override {}
    void DispatchEvents() override {}

  private:
    SharedConsole& console_;
    Device device_;
    bool json_;
    std::string last_;
};

// Writes the devices of one port in turn: devices on one bus share the
// line, so never two frames go at once on it.
void WritePort(const OperatorChoices& choices, const std::vector<Device>& devices,
               const SeveralDevices& options, SharedConsole& console,
               std::vector<RunResult>& results) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Device& device = devices[i];
        if (CancelRequested()) {
            results[i] = RunResult::Cancelled;
            console.Result(device, RunOutcome{}, RunResult::Cancelled, {});
            continue;
        }
        OperatorChoices own = choices;
        own.BusAddress = device.bus ? device.address : choices.BusAddress;
        DeviceObserver observer(console, device, options.json);
        const WriteEnd end = WriteWatched(own, observer, options.timeout, device.port);
        std::string error;
        if (end.timedOut) {
            error = *end.timedOut;
        } else if (end.result == RunResult::Error) {
            error = end.outcome.error;
            if (end.outcome.portOpenError.cause != PortOpenFailure::None) {
                error += " (" + PortOpenFailureText(end.outcome.portOpenError) + ")";
            }
        }
        results[i] = end.result;
        console.Result(device, end.outcome, end.result, error);
    }
}

int ExitCodeOf(RunResult result) {
    switch (result) {
        case RunResult::Done:
        case RunResult::CutShort:
            return kExitDone;
        case RunResult::Cancelled:
            return kExitCancelled;
        case RunResult::Error:
            return kExitError;
    }
    return kExitError;
}

// 2 over 3 over 1 over 0.
int Worse(int a, int b) {
    const auto rank = [](int code) {
        return code == kExitError ? 3 : code == kExitCancelled ? 2 : code == kExitRefused ? 1 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

}  // namespace

int WriteSeveralDevices(const OperatorChoices& choices, const SeveralDevices& options) {
    std::vector<std::vector<Device>> byPort;
    std::vector<Device> all;
    for (const std::string& port : options.ports) {
        std::vector<Device> devices;
        if (options.buses.empty()) {
            devices.push_back({port, false, 0});
        } else {
            for (const std::uint8_t bus : options.buses) {
                devices.push_back({port, true, bus});
            }
        }
        all.insert(all.end(), devices.begin(), devices.end());
        byPort.push_back(std::move(devices));
    }
    SharedConsole console(options.json, all);
    std::vector<std::vector<RunResult>> results(byPort.size());
    {
        std::vector<std::jthread> threads;
        for (std::size_t p = 0; p < byPort.size(); ++p) {
            results[p].assign(byPort[p].size(), RunResult::Error);
            threads.emplace_back([&, p] {
                try {
                    WritePort(choices, byPort[p], options, console, results[p]);
                } catch (const std::exception& e) {
                    // A session never throws; a console that cannot print
                    // ends only this port's writes.
                    std::fprintf(stderr, "gl7tool: %s\n", e.what());
                }
            });
        }
    }
    std::map<RunResult, int> counts;
    int exitCode = kExitDone;
    for (const auto& port : results) {
        for (const RunResult result : port) {
            ++counts[result];
            exitCode = Worse(exitCode, ExitCodeOf(result));
        }
    }
    console.Summary(counts);
    return exitCode;
}

}  // namespace gl7::tools
