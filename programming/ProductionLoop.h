#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/RunObserver.h"
#include "core/SharedState.h"
#include "serial/SerialService.h"

namespace gl7 {

class WriteSession;

// The production loop: the same file into one device after another, on
// every port at once, without the operator's word in between. Autonomous
// mode only (the controller's idle frames tell a device plugged in).
//
// Each port has a thread of its own, which goes round:
//   1. wait for a device: its controller's idle frames appear at the start
//      speed (DevicePresence);
//   2. write it with a WriteSession, as one write from the command line or
//      the programmer dialog writes it, and report its result;
//   3. wait until it is unplugged: its controller falls silent for long
//      enough;
//   4. back to 1 for the next one.
// until Stop (the writes in progress are finished first, then every port
// ends) or Cancel (they are cancelled, and each device is left as a single
// cancel leaves it). A port that does not open, or fails while the loop
// waits on it, ends that port's round (PortFailed); the others go on.
//
// Threads: Start and Run return or block on the caller's thread; every
// observer call comes on a port's thread, several at once when there are
// several ports, so the observer must be thread-safe (a Qt window forwards
// them through queued signals). Stop and Cancel may be called from any
// thread, also from inside an observer call. No wait can hang: every wait
// looks at Stop and Cancel at least every ~0.1 s.
//
// What a device's write asks of the device is exactly what a single write
// asks: the loop adds nothing between the plug and the write but listening.
// A device unplugged in the middle of its write leaves that write waiting
// for an answer; a front end that wants such a write to end sets its own
// limit in WriteStarting (gl7tool's --timeout), or the operator stops it.

// One device the loop has met.
struct LoopDevice {
    int number = 0;    // 1, 2, ... in the order the devices arrived, over every port
    std::string port;  // the port entry it is on, "COM3"
};

// One device written, however its write ended.
struct LoopWrite {
    LoopDevice device;
    RunOutcome outcome;
    std::int64_t elapsedMs = 0;  // from the session's start to its end
};

// Why a port's round ended before Stop or Cancel.
struct LoopPortProblem {
    PortOpenError openError;  // cause None when the port opened
    int systemError = 0;      // a read failed with this error (the port was lost)
    // In the operator's language, on one line (the port's open failure text,
    // or "Связь с портом потеряна: ...").
    std::string text;
};

// What the loop reports. Every call comes on the port's own thread.
class ProductionLoopObserver {
  public:
    virtual ~ProductionLoopObserver() = default;

    // The port listens for the next device.
    virtual void WaitingForDevice(const std::string& port) { (void)port; }
    // A device was heard; its write starts next.
    virtual void DeviceArrived(const LoopDevice& device) { (void)device; }
    // Where the events of `device`'s run go (status texts, blocks, ...): the
    // observer must live until WriteFinished for the device has returned.
    // Its DispatchEvents is called on every pass of the run's waits.
    virtual RunObserver& RunEvents(const LoopDevice& device) = 0;
    // The session is made and about to write; a front end may add its own
    // reason to cancel it (session.CancelWhen). Stop and Cancel work besides.
    virtual void WriteStarting(const LoopDevice& device, WriteSession& session) {
        (void)device;
        (void)session;
    }
    // The device's write is over (its clean-up done, the port closed).
    virtual void WriteFinished(const LoopWrite& write) = 0;
    // The port listens for the device to be unplugged.
    virtual void WaitingForRemoval(const LoopDevice& device) { (void)device; }
    virtual void DeviceRemoved(const LoopDevice& device) { (void)device; }
    // The port's round ended because of the port; it writes no more devices.
    virtual void PortFailed(const std::string& port, const LoopPortProblem& problem) = 0;
    // The port's round is over (after Stop, Cancel or PortFailed).
    virtual void PortEnded(const std::string& port) { (void)port; }
    // Every port's round is over; the last call of the loop.
    virtual void LoopEnded() {}
};

struct ProductionLoopSettings {
    // The checked file and the operator's choices, as for one write;
    // BusMode must be false.
    OperatorChoices choices;
    // Port list entries ("COM3") or device paths, each written in turn.
    std::vector<std::string> ports;
    // The shortest silence that counts as a device unplugged.
    std::int64_t goneAfterMs = 500;
    // Makes each port's serial service; the system's one when empty.
    std::function<std::unique_ptr<SerialService>()> serial;
};

class ProductionLoop {
  public:
    // Throws std::invalid_argument for RS-485 choices or no port.
    ProductionLoop(ProductionLoopSettings settings, ProductionLoopObserver& observer);
    // Cancels what still runs and waits for every port's thread.
    ~ProductionLoop();
    ProductionLoop(const ProductionLoop&) = delete;
    ProductionLoop& operator=(const ProductionLoop&) = delete;

    // Starts every port's thread and returns; once only.
    void Start();
    // Waits until every port's round is over.
    void Wait();
    // Start, then Wait.
    void Run();

    // Ends the loop after the writes in progress: ports that wait end now,
    // ports that write finish that write, report it and end.
    void Stop();
    // Ends the loop now: the writes in progress are cancelled.
    void Cancel();
    bool StopRequested() const { return stop_.load(); }
    bool CancelRequested() const { return cancel_.load(); }

    // Devices whose write is over, and of those the ones done or cut short.
    int Written() const { return written_.load(); }
    int Succeeded() const { return succeeded_.load(); }

  private:
    void PortRound(const std::string& port);
    void PortRoundOn(const std::string& port);
    // Writes one device; false when the loop is to end on this port.
    bool WriteDevice(const LoopDevice& device, SerialService& serial);
    bool Ending() const { return stop_.load() || cancel_.load(); }

    ProductionLoopSettings settings_;
    ProductionLoopObserver& observer_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<int> arrived_{0};
    std::atomic<int> written_{0};
    std::atomic<int> succeeded_{0};
    std::atomic<int> portsRunning_{0};
    std::mutex sessionsMutex_;
    std::vector<WriteSession*> sessions_;  // the writes in progress
    std::vector<std::thread> threads_;
    bool started_ = false;
};

}  // namespace gl7
