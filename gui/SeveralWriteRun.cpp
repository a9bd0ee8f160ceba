/*
 * Runs several device writes off the user-interface thread and turns their events into this
 * object's signals. Start spawns one thread that hands the devices, grouped by port, to
 * WriteEveryDevice, and each device goes through WriteOne with its own WriteSession and system
 * serial port. StartLoop instead hands the ports to a ProductionLoop, whose observer LoopEvents
 * maps each port name to its place and lends that port a DeviceEvents. Both paths share stop_,
 * which every wait reads. They also share running_, which refuses a second start until the queued
 * allFinished handler clears it, joins the thread and drops the loop.
 */
#include "gui/SeveralWriteRun.h"

#include <map>

#include "programming/ProductionLoop.h"
#include "programming/WriteSession.h"
#include "serial/SystemSerial.h"

namespace gl7::ui {
namespace {

// One device's events, sent on as queued signals. Runs on the port's thread.
class DeviceEvents : public RunObserver {
  public:
    // `device` is the number every signal carries. Events the several-device window does not use
    // are left empty.
    DeviceEvents(SeveralWriteRun& run, int device) : run_(run), device_(device) {}

    void StatusChanged(const RunStatus& status) override {
        emit run_.statusChanged(device_, QString::fromStdString(status.text));
    }
    void BlockWritten(std::uint32_t, int percent) override {
        emit run_.progressChanged(device_, percent);
    }
    void AllBlocksWritten() override {}
    void DeviceSilent(std::uint32_t seconds) override { emit run_.deviceSilent(device_, seconds); }
    void SpeedListEnabled(bool) override {}
    void ShowMessage(const std::string& text, const std::string& caption) override {
        emit run_.noticeShown(device_, QString::fromStdString(caption),
                              QString::fromStdString(text));
    }
    // Empty because WriteOne or the loop's WriteFinished already emits deviceFinished with the
    // outcome; emitting here as well would report each device twice.
    void RunFinished(const RunOutcome&) override {}
    void ReopenPreview() override {}
    void DispatchEvents() override {}

  private:
    SeveralWriteRun& run_;
    int device_;
};

// The production loop's events, sent on as queued signals, each port's
// under its place among the ports. Runs on the ports' threads.
class LoopEvents : public ProductionLoopObserver {
  public:
    // Each port's place is its index in `ports`. A port name listed twice keeps its first place
    // and its first DeviceEvents, because emplace never replaces an existing key.
    LoopEvents(SeveralWriteRun& run, const std::vector<DeviceTarget>& ports) : run_(run) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const int place = static_cast<int>(i);
            places_.emplace(ports[i].port, place);
            events_.emplace(ports[i].port, std::make_unique<DeviceEvents>(run, place));
        }
    }

    void WaitingForDevice(const std::string& port) override {
        // at() throws std::out_of_range for a port that was not in `ports` at construction.
        emit run_.waitingForDevice(places_.at(port));
    }
    void DeviceArrived(const LoopDevice& device) override {
        emit run_.deviceArrived(places_.at(device.port), device.number);
    }
    // The loop's write session reports through the port's DeviceEvents, so status and progress
    // arrive under the port's place, as a single write's do.
    RunObserver& RunEvents(const LoopDevice& device) override { return *events_.at(device.port); }
    void WriteFinished(const LoopWrite& write) override {
        emit run_.deviceFinished(places_.at(write.device.port), write.outcome);
    }
    void WaitingForRemoval(const LoopDevice& device) override {
        emit run_.waitingForRemoval(places_.at(device.port), device.number);
    }
    void PortFailed(const std::string& port, const LoopPortProblem& problem) override {
        emit run_.portFailed(places_.at(port), QString::fromStdString(problem.text));
    }
    void LoopEnded() override { emit run_.allFinished(); }

  private:
    SeveralWriteRun& run_;
    // Made before the loop starts and only read after: no lock needed.
    std::map<std::string, int> places_;
    std::map<std::string, std::unique_ptr<DeviceEvents>> events_;
};

}  // namespace

SeveralWriteRun::SeveralWriteRun(QObject* parent) : QObject(parent) {
    qRegisterMetaType<gl7::RunOutcome>();
    // Heard before anyone else's handler of the same signal: they see the
    // run over.
    connect(
        this, &SeveralWriteRun::allFinished, this,
        [this] {
            // These steps run on this object's thread. Join waits out a Start thread whose last
            // act was this emit. The loop is destroyed before loopEvents_ because it holds a
            // reference to that observer.
            running_ = false;
            Join();
            loop_.reset();
            loopEvents_.reset();
        },
        Qt::QueuedConnection);
}

SeveralWriteRun::~SeveralWriteRun() {
    // StopAll sets the flag and cancels a loop; Join then waits for a Start thread that is still
    // writing.
    StopAll();
    Join();
    // Cancels what still runs and waits for every port's thread.
    loop_.reset();
}

void SeveralWriteRun::StopAll() {
    // The flag stays set until the next Start or StartLoop clears it, so Stopping() still reports
    // true after the run has ended.
    stop_.store(true);
    if (loop_) {
        loop_->Cancel();
    }
}

void SeveralWriteRun::FinishWrites() {
    // Touches only the production loop: during a Start run it does nothing.
    if (loop_) {
        loop_->Stop();
    }
}

void SeveralWriteRun::StartLoop(const OperatorChoices& choices,
                                const std::vector<DeviceTarget>& ports) {
    if (running_) {
        return;
    }
    Join();
    stop_.store(false);
    ProductionLoopSettings settings;
    settings.choices = choices;
    // The loop writes in autonomous mode, whatever mode the window had chosen.
    settings.choices.BusMode = false;
    for (const DeviceTarget& port : ports) {
        settings.ports.push_back(port.port);
    }
    // Built before the loop because the loop keeps a reference to it; its maps are complete before
    // Start, as LoopEvents requires.
    loopEvents_ = std::make_unique<LoopEvents>(*this, ports);
    loop_ = std::make_unique<ProductionLoop>(std::move(settings), *loopEvents_);
    running_ = true;
    loop_->Start();
}

void SeveralWriteRun::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Called once per device by WriteEveryDevice, possibly on several port threads at once. Each call
// builds its own serial port and session, so devices share only stop_ and the signals. The
// session's choices come from ChoicesFor for this device.
RunResult SeveralWriteRun::WriteOne(const OperatorChoices& choices, const DeviceTarget& device,
                                    int number) {
    emit deviceStarted(number);
    SystemSerial serial;
    DeviceEvents events(*this, number);
    WriteSession session(ChoicesFor(choices, device), serial, events);
    session.CancelWhen([this] { return stop_.load(); });
    RunOutcome outcome = session.Write(device.port);
    // A stop that came during the last step (leaving the device) still
    // counts as a cancel.
    if (outcome.result == RunResult::Done && session.CancelRequested()) {
        // For example, Stop is pressed while the session leaves the device after its last block:
        // Write returns Done, but the device is reported as Cancelled.
        outcome.result = RunResult::Cancelled;
    }
    emit deviceFinished(number, outcome);
    return outcome.result;
}

void SeveralWriteRun::Start(const OperatorChoices& choices,
                            const std::vector<DeviceTarget>& devices) {
    if (running_) {
        return;
    }
    Join();
    stop_.store(false);
    // Set before the thread exists, so a second Start returns at the guard above even while the
    // thread is still starting.
    running_ = true;
    const auto byPort = GroupByPort(devices);
    // Returns the first index that compares equal, so a device listed twice gets the first place
    // both times, and a device that is not found gets -1. `devices` is captured by copy, so the
    // caller's vector may go away.
    const auto numberOf = [devices](const DeviceTarget& device) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i] == device) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    thread_ = std::thread([this, choices, byPort, numberOf] {
        SeveralWriteSteps steps;
        // The by-reference captures point into this thread's own closure, which outlives
        // WriteEveryDevice.
        steps.write = [&](const DeviceTarget& device) {
            return WriteOne(choices, device, numberOf(device));
        };
        steps.stopped = [this] { return stop_.load(); };
        // A device that was never begun still gets a Cancelled deviceFinished, so every number the
        // run was given receives exactly one finish.
        steps.skipped = [&](const DeviceTarget& device) {
            RunOutcome never;
            never.result = RunResult::Cancelled;
            emit deviceFinished(numberOf(device), never);
        };
        WriteEveryDevice(byPort, steps);
        // Emitted only after WriteEveryDevice returns, that is, after every device has finished or
        // been skipped.
        emit allFinished();
    });
}

}  // namespace gl7::ui
