#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/RunObserver.h"
#include "core/SharedState.h"
#include "programming/SeveralDevices.h"

Q_DECLARE_METATYPE(gl7::RunOutcome)

namespace gl7 {
class ProductionLoop;
class ProductionLoopObserver;
}  // namespace gl7

namespace gl7::ui {

// Several devices written at once, off the user-interface thread: a thread
// per port (WriteEveryDevice), each device a write session of its own on the
// system's serial ports. Every event of a device reaches this object's
// signals through Qt's queued connections, so whoever listens hears them on
// its own thread, numbered by the device's place in the list it was started
// with.
class SeveralWriteRun : public QObject {
    Q_OBJECT
  public:
    explicit SeveralWriteRun(QObject* parent = nullptr);
    // Stops every device and waits until each is left as a cancel leaves it.
    ~SeveralWriteRun() override;

    // Writes `devices` (each with its place: the device numbers the signals
    // carry) from `choices`; nothing when a write is in progress.
    void Start(const OperatorChoices& choices, const std::vector<DeviceTarget>& devices);
    // The production loop (autonomous mode): on each port of `ports` one
    // device after another, each written as it is plugged in, until StopAll
    // or FinishWrites. The signals carry the port's place in `ports`.
    void StartLoop(const OperatorChoices& choices, const std::vector<DeviceTarget>& ports);
    // The loop ends once the writes in progress are over; the ports that
    // wait for a device end now.
    void FinishWrites();
    // Every device's write ends at the next pass of its waits, and those not
    // yet begun are not begun; from any thread.
    void StopAll();
    bool Running() const { return running_; }
    bool Stopping() const { return stop_.load(); }

  signals:
    void deviceStarted(int device);
    void statusChanged(int device, const QString& text);
    void progressChanged(int device, int percent);
    void deviceSilent(int device, quint32 seconds);
    // The run's notice (a speed the device refused): no box, it would hold
    // every device; the text goes with the device's state.
    void noticeShown(int device, const QString& caption, const QString& text);
    // The device's write is over, or was never begun (StopAll).
    void deviceFinished(int device, const gl7::RunOutcome& outcome);
    // Every device is through.
    void allFinished();
    // The production loop: the port listens for the next device; device
    // `number` (counted over every port) was plugged in and is written; the
    // written device is to be unplugged; the port failed and writes no more.
    void waitingForDevice(int device);
    void deviceArrived(int device, int number);
    void waitingForRemoval(int device, int number);
    void portFailed(int device, const QString& text);

  private:
    RunResult WriteOne(const OperatorChoices& choices, const DeviceTarget& device, int number);
    void Join();

    std::atomic<bool> stop_{false};
    bool running_ = false;
    std::thread thread_;
    // The production loop in progress, and its events.
    std::unique_ptr<ProductionLoopObserver> loopEvents_;
    std::unique_ptr<ProductionLoop> loop_;
};

}  // namespace gl7::ui
