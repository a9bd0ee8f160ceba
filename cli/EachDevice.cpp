/*
 * Runs the autonomous-mode production loop from the command line and reports on it.
 * WriteEachDevice makes a LoopConsole as the loop's observer, runs the loop on the calling thread,
 * and polls Ctrl-C requests from a watcher thread that turns them into Stop or Cancel. The loop
 * calls the console from each port's thread. For each device the console hands out a DeviceEvents
 * wrapped in a NoAnswerTimeout, ties the session's cancel to that timeout, then counts, prints and
 * logs the result. All output goes through one LoopPrinter, whose mutex keeps lines whole, while
 * the console's own mutex guards the tallies and the history log; Finish prints the summary once
 * the loop has ended.
 */
#include "cli/EachDevice.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/CancelSignal.h"
#include "cli/ExitCodes.h"
#include "cli/JsonOutput.h"
#include "cli/NoAnswerTimeout.h"
#include "cli/SeveralDevices.h"
#include "core/StartupChoices.h"
#include "programming/ProductionLoop.h"
#include "programming/WriteRecord.h"
#include "programming/WriteSession.h"
#include "serial/PortOpenFailureText.h"

namespace gl7::tools {
namespace {

// One line at a time from every port's thread: JSON lines, the result lines,
// and on a terminal what each port is doing (on standard error).
class LoopPrinter {
  public:
    // Lines for an operator go to standard error only outside JSON mode and only when standard
    // error is a terminal, so redirected output stays free of them.
    explicit LoopPrinter(bool json) : json_(json), terminal_(!json && ::isatty(2) != 0) {}

    bool IsJson() const { return json_; }

    // Standard output is flushed after every line, so a program reading the pipe gets each event
    // as it happens rather than when a buffer fills.
    void Line(Json line) {
        std::lock_guard<std::mutex> lock(mutex_);
        PrintJsonLine(line);
        std::fflush(stdout);
    }
    void Out(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
    // Left unflushed, since standard error is not fully buffered by default.
    void Err(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(stderr, "gl7tool: %s\n", text.c_str());
    }
    // What a port is doing, for an operator at a terminal.
    void State(const std::string& port, const std::string& text) {
        if (terminal_) {
            std::lock_guard<std::mutex> lock(mutex_);
            std::fprintf(stderr, "%s: %s\n", port.c_str(), text.c_str());
        }
    }
    // A loop event in JSON: {"port": ..., "device": n, "event": ...}.
    void Event(const LoopDevice& device, const char* event) {
        if (json_) {
            Json line = {{"port", device.port}};
            // Number 0 stands for no device yet: WaitingForDevice passes {0, port}, so its event
            // has no "device" field.
            if (device.number > 0) {
                line["device"] = device.number;
            }
            line["event"] = event;
            Line(std::move(line));
        }
    }

  private:
    std::mutex mutex_;
    bool json_;
    bool terminal_;
};

// One device's run events, marked with its port and number.
class DeviceEvents : public RunObserver {
  public:
    DeviceEvents(LoopPrinter& printer, LoopDevice device)
        : printer_(printer), device_(std::move(device)) {}

    void StatusChanged(const RunStatus& status) override {
        if (printer_.IsJson()) {
            // Progress is followed before the repeated-text check below, so each confirmed block
            // yields its progress event even when the status text stays the same.
            if (const auto progress = progress_.Follow(status)) {
                printer_.Line(Marked(*progress));
            }
        }
        if (status.text == last_) {
            return;
        }
        last_ = status.text;
        if (printer_.IsJson()) {
            printer_.Line(Marked(StatusLine(status)));
        } else if (status.step != RunStep::BlockWritten) {
            printer_.State(device_.port, Name() + ": " + status.text);
        }
    }
    // In JSON, told with the block's step that follows, which carries its numbers.
    void BlockWritten(std::uint32_t, int) override {}
    void AllBlocksWritten() override {}
    void DeviceSilent(std::uint32_t seconds) override {
        if (printer_.IsJson()) {
            printer_.Line(Marked({{"silent", seconds}}));
        }
    }
    void SpeedListEnabled(bool) override {}
    void ShowMessage(const std::string& text, const std::string& caption) override {
        if (printer_.IsJson()) {
            printer_.Line(Marked({{"message", text}, {"caption", caption}}));
        } else {
            printer_.State(device_.port, Name() + ": " + caption + ": " + text);
        }
    }
    void RunFinished(const RunOutcome&) override {}
    void ReopenPreview() override {}
    void DispatchEvents() override {}

    std::string Name() const { return "device " + std::to_string(device_.number); }

  private:
    // Port and device come first, then the event's own fields in their order; a field of the same
    // name in `line` replaces them.
    Json Marked(const Json& line) const {
        Json marked = {{"port", device_.port}, {"device", device_.number}};
        for (const auto& [key, value] : line.items()) {
            marked[key] = value;
        }
        return marked;
    }

    LoopPrinter& printer_;
    LoopDevice device_;
    std::string last_;
    JsonProgress progress_;
};

// The loop's reports on the console and in the history log.
class LoopConsole : public ProductionLoopObserver {
  public:
    LoopConsole(const OperatorChoices& choices, const EachDevice& options)
        : choices_(choices), options_(options), printer_(options.json) {
        for (const std::string& port : options.ports) {
            // Every slot is made here because the later lookups use at(), which never inserts and
            // throws std::out_of_range for an unknown port; inserting while port threads read the
            // map would race.
            ports_[port];  // every port's slot made before the threads start
        }
    }

    void WaitingForDevice(const std::string& port) override {
        printer_.Event({0, port}, "waiting_for_device");
        printer_.State(port, "waiting for a device");
    }
    void DeviceArrived(const LoopDevice& device) override {
        printer_.Event(device, "device_arrived");
        printer_.State(device.port, "device " + std::to_string(device.number) + " plugged in");
    }
    // Each new device on a port replaces the previous DeviceEvents and timeout in that port's
    // slot. The loop is given the timeout, which sees each event first and passes it on to the
    // DeviceEvents.
    RunObserver& RunEvents(const LoopDevice& device) override {
        Slot& slot = ports_.at(device.port);
        slot.events = std::make_unique<DeviceEvents>(printer_, device);
        slot.watch = std::make_unique<NoAnswerTimeout>(*slot.events, choices_, options_.timeout,
                                                       device.port);
        return *slot.watch;
    }
    void WriteStarting(const LoopDevice& device, WriteSession& session) override {
        Slot& slot = ports_.at(device.port);
        slot.session = &session;
        slot.started = HistoryTimeText(std::chrono::system_clock::now());
        NoAnswerTimeout* watch = slot.watch.get();
        // The session polls this to cancel once the device has been silent past --timeout; the
        // lambda holds the slot's watch by raw pointer, so the slot must keep that watch while the
        // session can call it.
        session.CancelWhen([watch] { return watch->LimitReached(); });
    }
    void WriteFinished(const LoopWrite& write) override {
        Slot& slot = ports_.at(write.device.port);
        RunResult result = write.outcome.result;
        std::string error;
        // An expired watch decides first: even a write reported done or cancelled becomes an error
        // with the timeout message. Otherwise an error gets the port-open cause appended, and a
        // done write whose session saw a cancel counts as cancelled.
        if (slot.watch->Expired()) {
            result = RunResult::Error;
            error = slot.watch->Message(write.outcome);
        } else if (result == RunResult::Error) {
            error = write.outcome.error;
            if (write.outcome.portOpenError.cause != PortOpenFailure::None) {
                error += " (" + PortOpenFailureText(write.outcome.portOpenError) + ")";
            }
        } else if (result == RunResult::Done && slot.session->CancelRequested()) {
            // A cancel that came while the device was being left.
            result = RunResult::Cancelled;
        }
        // The tally, the printed line and the history line all use this adjusted result, not the
        // one in `write.outcome`.
        Count(result, ExitCodeOf(result));
        PrintResult(write, result, error);
        Record(write, slot.started, result, error);
        slot.session = nullptr;
    }
    void WaitingForRemoval(const LoopDevice& device) override {
        printer_.Event(device, "waiting_for_removal");
        printer_.State(device.port,
                       "device " + std::to_string(device.number) + " written: unplug it");
    }
    void DeviceRemoved(const LoopDevice& device) override {
        printer_.Event(device, "device_removed");
    }
    void PortFailed(const std::string& port, const LoopPortProblem& problem) override {
        {
            // Only the tallies are under the console's lock; the printer takes its own lock for
            // the line.
            std::lock_guard<std::mutex> lock(mutex_);
            ++portErrors_;
            exitCode_ = WorseExitCode(exitCode_, kExitError);
        }
        if (printer_.IsJson()) {
            Json line = {{"port", port}, {"port_error", problem.text}};
            if (problem.openError.cause != PortOpenFailure::None) {
                line["cause"] = PortOpenFailureName(problem.openError.cause);
            }
            printer_.Line(std::move(line));
        } else {
            printer_.Err(port + ": " + problem.text);
        }
    }

    // Ctrl-C: the loop is asked to end (`cancel`: at once).
    void Ending(bool cancel) {
        if (printer_.IsJson()) {
            printer_.Line({{"event", cancel ? "loop_cancelling" : "loop_stopping"}});
        } else {
            printer_.Err(cancel ? "cancelling the writes in progress"
                                : "the loop ends after the writes in progress; Ctrl-C again "
                                  "cancels them");
        }
    }

    int Finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Looks up without inserting, so a result that never happened reads as 0.
        const auto count = [this](RunResult r) {
            const auto it = counts_.find(r);
            return it == counts_.end() ? 0 : it->second;
        };
        if (printer_.IsJson()) {
            PrintJsonLine({{"summary",
                            {{"done", count(RunResult::Done)},
                             {"cut_short", count(RunResult::CutShort)},
                             {"cancelled", count(RunResult::Cancelled)},
                             {"error", count(RunResult::Error)},
                             {"port_error", portErrors_}}}});
        } else {
            std::printf("summary: %d done, %d cut short, %d cancelled, %d error",
                        count(RunResult::Done), count(RunResult::CutShort),
                        count(RunResult::Cancelled), count(RunResult::Error));
            // Port failures appear in the text summary only when there were any: 1 gives ", 1 port
            // failed", 2 gives ", 2 ports failed".
            if (portErrors_ > 0) {
                std::printf(", %d port%s failed", portErrors_, portErrors_ == 1 ? "" : "s");
            }
            std::printf("\n");
        }
        std::fflush(stdout);
        return exitCode_;
    }

  private:
    // One port's device being written; only that port's thread touches it.
    struct Slot {
        std::unique_ptr<DeviceEvents> events;
        std::unique_ptr<NoAnswerTimeout> watch;
        WriteSession* session = nullptr;
        std::string started;
    };

    void Count(RunResult result, int exitCode) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[result];
        exitCode_ = WorseExitCode(exitCode_, exitCode);
    }

    void PrintResult(const LoopWrite& write, RunResult result, const std::string& error) {
        // Milliseconds to seconds with one decimal: 3149 ms / 100 = 31.49, rounded to 31, then /
        // 10 = 3.1.
        const double seconds = std::round(static_cast<double>(write.elapsedMs) / 100.0) / 10.0;
        if (printer_.IsJson()) {
            Json line = {{"port", write.device.port}, {"device", write.device.number}};
            const Json ended = ResultLine(RunResultName(result), write.outcome, false);
            for (const auto& [key, value] : ended.items()) {
                line[key] = value;
            }
            line["seconds"] = seconds;
            if (!error.empty()) {
                line["error"] = error;
            }
            printer_.Line(std::move(line));
            return;
        }
        // snprintf cuts a longer line to fit the 160-byte buffer instead of writing past it.
        char text[160];
        std::snprintf(text, sizeof text, "device %d on %s: %s, %.1f s", write.device.number,
                      write.device.port.c_str(), RunResultName(result), seconds);
        // The error goes to standard error before the result line goes to standard output.
        if (!error.empty()) {
            printer_.Err("device " + std::to_string(write.device.number) + " on " +
                         write.device.port + ": " + error);
        }
        printer_.Out(text);
    }

    // The device's line in the history log, as the windows write it.
    void Record(const LoopWrite& write, const std::string& started, RunResult result,
                const std::string& error) {
        WriteRecord record;
        record.started = started;
        record.file = choices_.SoundFileName;
        record.port = write.device.port;
        // Always false here, as the loop writes in autonomous mode.
        record.busMode = false;
        record.busAddress = choices_.BusAddress;
        record.chip = ChipAt(choices_.StartAddress);
        record.totalLength = choices_.TotalLength;
        record.elapsedMs = write.elapsedMs;
        record.outcome = write.outcome;
        record.outcome.result = result;
        // The record's error is replaced only for errors, where it may now be the timeout message
        // or carry the port-open cause.
        if (result == RunResult::Error) {
            record.outcome.error = error;
        }
        // An empty --history path means the log the windows use.
        const std::string path =
            options_.historyPath.empty() ? DefaultHistoryLogPath() : options_.historyPath;
        try {
            // The console's lock stops two ports from appending at the same time; a failed append
            // is reported and the write's result stands.
            std::lock_guard<std::mutex> lock(mutex_);
            AppendHistoryLine(path, HistoryLine(record));
        } catch (const std::exception& e) {
            // The device is written all the same; the operator hears the log failed.
            printer_.Err(e.what());
        }
    }

    const OperatorChoices& choices_;
    const EachDevice& options_;
    LoopPrinter printer_;
    std::map<std::string, Slot> ports_;
    // Guards counts_, portErrors_, exitCode_ and the history appends, all shared by the port
    // threads.
    std::mutex mutex_;
    std::map<RunResult, int> counts_;
    int portErrors_ = 0;
    // Combined through WorseExitCode, so it holds the worst exit code seen so far.
    int exitCode_ = kExitDone;
};

}  // namespace

int WriteEachDevice(const OperatorChoices& choices, const EachDevice& options) {
    LoopConsole console(choices, options);
    ProductionLoopSettings settings;
    settings.choices = choices;
    settings.ports = options.ports;
    ProductionLoop loop(settings, console);
    // Set once Run returns, telling the watcher thread to stop polling.
    std::atomic<bool> over{false};
    // Ctrl-C is only noted by its handler; this looks at it for the loop.
    std::thread watcher([&] {
        // The request count already acted on, so each new count is acted on once.
        int seen = 0;
        while (!over.load()) {
            const int requests = CancelRequestCount();
            if (requests != seen && requests > 0) {
                seen = requests;
                // One request stops the loop after the writes in progress; two or more cancel
                // them. A count that jumps from 0 to 2 between polls cancels without the stop
                // first.
                const bool cancel = requests >= 2;
                console.Ending(cancel);
                if (cancel) {
                    loop.Cancel();
                } else {
                    loop.Stop();
                }
                // After a cancel nothing further can change, so the watcher ends without waiting
                // for `over`.
                if (cancel) {
                    return;
                }
            }
            // Polls every 20 ms, so a Ctrl-C takes effect within about that long.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Run blocks this thread until the loop has ended; the watcher is joined before Finish, so no
    // Ending line can follow the summary.
    loop.Run();
    over.store(true);
    watcher.join();
    return console.Finish();
}

}  // namespace gl7::tools
