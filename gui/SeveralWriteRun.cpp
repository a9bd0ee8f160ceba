#include "gui/SeveralWriteRun.h"

#include "programming/WriteSession.h"
#include "serial/SystemSerial.h"

namespace gl7::ui {
namespace {

// One device's events, sent on as queued signals. Runs on the port's thread.
class DeviceEvents : public RunObserver {
  public:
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
    void RunFinished(const RunOutcome&) override {}
    void ReopenPreview() override {}
    void DispatchEvents() override {}

  private:
    SeveralWriteRun& run_;
    int device_;
};

}  // namespace

SeveralWriteRun::SeveralWriteRun(QObject* parent) : QObject(parent) {
    qRegisterMetaType<gl7::RunOutcome>();
    // Heard before anyone else's handler of the same signal: they see the
    // run over.
    connect(
        this, &SeveralWriteRun::allFinished, this,
        [this] {
            running_ = false;
            Join();
        },
        Qt::QueuedConnection);
}

SeveralWriteRun::~SeveralWriteRun() {
    StopAll();
    Join();
}

void SeveralWriteRun::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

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
    running_ = true;
    const auto byPort = GroupByPort(devices);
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
        steps.write = [&](const DeviceTarget& device) {
            return WriteOne(choices, device, numberOf(device));
        };
        steps.stopped = [this] { return stop_.load(); };
        steps.skipped = [&](const DeviceTarget& device) {
            RunOutcome never;
            never.result = RunResult::Cancelled;
            emit deviceFinished(numberOf(device), never);
        };
        WriteEveryDevice(byPort, steps);
        emit allFinished();
    });
}

}  // namespace gl7::ui
