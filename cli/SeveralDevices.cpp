/*
 * Writes one file into many devices and reports them all on one console. WriteSeveralDevices
 * groups the targets by port and gives each device a DeviceObserver that forwards its events to a
 * single SharedConsole. WriteEveryDevice then runs WriteDevice for each device. Every console
 * method holds one mutex, so lines from different writes never interleave. Each device's result is
 * printed as it ends and counted, and after a summary line the worst exit code over all devices is
 * returned.
 */
#include "cli/SeveralDevices.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "cli/CancelSignal.h"
#include "cli/ExitCodes.h"
#include "cli/JsonOutput.h"
#include "cli/WatchedWrite.h"
#include "programming/SeveralDevices.h"
#include "serial/PortOpenFailureText.h"

namespace gl7::tools {
namespace {

// The console shared by every device's thread: one line at a time, each
// marked with its device. On a terminal, one progress row per device,
// redrawn in place on standard error.
class SharedConsole {
  public:
    // Rows are drawn only for text output when standard error (fd 2) is a terminal; otherwise each
    // status change is one plain line. Every device gets a row, in the order given, starting at 0
    // % and waiting.
    SharedConsole(bool json, const std::vector<DeviceTarget>& devices)
        : json_(json), rows_(!json && ::isatty(2) != 0) {
        for (const DeviceTarget& device : devices) {
            order_.push_back(device.Name());
            states_[device.Name()] = Row{};
        }
    }

    void Event(const DeviceTarget& device, Json line) {
        std::lock_guard<std::mutex> lock(mutex_);
        PrintJsonLine(Marked(device, std::move(line)));
        std::fflush(stdout);
    }

    // A negative percent leaves the row's percent as it is, which marks a text-only update. An
    // empty or repeated text still redraws, so a new percent shows without a new line.
    void Status(const DeviceTarget& device, const std::string& text, int percent) {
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

    void Result(const DeviceTarget& device, const RunOutcome& outcome, RunResult result,
                const std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The row's state becomes the result's name, so the final redraw shows the result in place
        // of the last step.
        states_[device.Name()].state = RunResultName(result);
        if (json_) {
            Json line = ResultLine(RunResultName(result), outcome, device.bus);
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

    void Summary(const ResultCounts& counts) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (json_) {
            PrintJsonLine({{"summary",
                            {{"done", counts.done},
                             {"cut_short", counts.cutShort},
                             {"cancelled", counts.cancelled},
                             {"error", counts.error}}}});
        } else {
            std::printf("summary: %d done, %d cut short, %d cancelled, %d error\n", counts.done,
                        counts.cutShort, counts.cancelled, counts.error);
        }
        std::fflush(stdout);
    }

  private:
    struct Row {
        int percent = 0;
        std::string state = "waiting";
    };

    // Builds a new object holding the port, plus the bus address text for targets with a bus, and
    // then copies every field of the line into it.
    Json Marked(const DeviceTarget& device, Json line) const {
        Json marked = {{"port", device.port}};
        if (device.bus) {
            marked["bus"] = BusAddressText(device.address);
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
        // With three devices, drawn_ is 3 after the first redraw, so the next one sends ESC[3A to
        // climb three lines and overwrite the same rows. \r\033[K clears each line before it is
        // rewritten.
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
    DeviceObserver(SharedConsole& console, DeviceTarget device, bool json)
        : console_(console), device_(std::move(device)), json_(json) {}

    // progress_.Follow may yield a progress event for any status. A status line follows only when
    // the text differs from the last one sent.
    void StatusChanged(const RunStatus& status) override {
        if (json_) {
            if (const auto progress = progress_.Follow(status)) {
                console_.Event(device_, *progress);
            }
            if (status.text == last_) {
                return;
            }
            last_ = status.text;
            console_.Event(device_, StatusLine(status));
        } else {
            console_.Status(device_, status.text, -1);
        }
    }
    void BlockWritten(std::uint32_t, int percent) override {
        // In JSON, told with the block's step that follows, which carries its numbers.
        if (!json_) {
            // An empty text keeps the row's state and only updates its percent before the redraw.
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
    DeviceTarget device_;
    bool json_;
    std::string last_;
    JsonProgress progress_;
};

// One device's write, its result told on the shared console.
RunResult WriteDevice(const OperatorChoices& choices, const DeviceTarget& device,
                      const SeveralDevices& options, SharedConsole& console) {
    DeviceObserver observer(console, device, options.json);
    const WriteEnd end =
        WriteWatched(ChoicesFor(choices, device), observer, options.timeout, device.port);
    std::string error;
    // A timeout's message takes precedence. Otherwise only an Error result carries the outcome's
    // error text, with the port-opening cause appended in parentheses when there was one.
    if (end.timedOut) {
        error = *end.timedOut;
    } else if (end.result == RunResult::Error) {
        error = end.outcome.error;
        if (end.outcome.portOpenError.cause != PortOpenFailure::None) {
            error += " (" + PortOpenFailureText(end.outcome.portOpenError) + ")";
        }
    }
    console.Result(device, end.outcome, end.result, error);
    return end.result;
}

}  // namespace

// Done and CutShort both count as success. The return after the switch covers a value outside the
// listed enumerators.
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

int WorseExitCode(int a, int b) {
    // Ranks by severity, not by number: error 3, cancelled 2, refused 1, anything else 0. For
    // a=kExitCancelled and b=kExitError the result is b; on a tie a is kept.
    const auto rank = [](int code) {
        return code == kExitError ? 3 : code == kExitCancelled ? 2 : code == kExitRefused ? 1 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

int WriteSeveralDevices(const OperatorChoices& choices, const SeveralDevices& options) {
    // DevicesByPort gives one list per port. Flattening it lets the console draw every device's
    // row from the start.
    const auto byPort = DevicesByPort(options.ports, options.buses);
    std::vector<DeviceTarget> all;
    for (const auto& devices : byPort) {
        all.insert(all.end(), devices.begin(), devices.end());
    }
    SharedConsole console(options.json, all);
    SeveralWriteSteps steps;
    steps.write = [&](const DeviceTarget& device) {
        try {
            return WriteDevice(choices, device, options, console);
        } catch (const std::exception& e) {
            // A session never throws; a console that cannot print ends only
            // this device.
            std::fprintf(stderr, "gl7tool: %s\n", e.what());
            return RunResult::Error;
        }
    };
    steps.stopped = [] { return CancelRequested(); };
    // A skipped device is reported as Cancelled, with an empty outcome and no error, so it still
    // gets its result line.
    steps.skipped = [&console](const DeviceTarget& device) {
        console.Result(device, RunOutcome{}, RunResult::Cancelled, {});
    };
    ResultCounts counts;
    int exitCode = kExitDone;
    // Results come back grouped by port. Each one is counted and folded into the worst exit code,
    // which starts at kExitDone, so a run with no results returns success.
    for (const auto& port : WriteEveryDevice(byPort, steps)) {
        for (const RunResult result : port) {
            counts.Add(result);
            exitCode = WorseExitCode(exitCode, ExitCodeOf(result));
        }
    }
    console.Summary(counts);
    return exitCode;
}

}  // namespace gl7::tools
