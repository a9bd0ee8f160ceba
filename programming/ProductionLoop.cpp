/*
 * Writes devices in autonomous mode on several ports at once, one thread per port. Each thread
 * makes its own serial service, waits for a device to arrive, writes it with a WriteSession, then
 * waits for its removal and repeats until the loop is ending or the port fails. Running sessions
 * are registered in sessions_ under sessionsMutex_ so that Cancel can reach each of them. Observer
 * calls come from the port threads, and the last thread to finish reports LoopEnded.
 */
#include "programming/ProductionLoop.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "device/DevicePresence.h"
#include "programming/WriteSession.h"
#include "serial/PortOpenFailureText.h"
#include "serial/SystemSerial.h"

namespace gl7 {
namespace {

// Turns a presence failure into the report text: an open failure uses its open error, a later loss
// uses the system error number.
LoopPortProblem ProblemOf(const DevicePresence& presence, bool opened) {
    LoopPortProblem problem;
    if (!opened) {
        problem.openError = presence.OpenError();
        problem.text = PortOpenFailureText(problem.openError);
        if (problem.text.empty()) {
            // It opened but would not take the line settings.
            problem.text = PortLostText(0);
        }
    } else {
        problem.systemError = presence.FailureErrorNumber();
        problem.text = PortLostText(problem.systemError);
    }
    return problem;
}

}  // namespace

ProductionLoop::ProductionLoop(ProductionLoopSettings settings, ProductionLoopObserver& observer)
    : settings_(std::move(settings)), observer_(observer) {
    // Invalid settings are refused before any thread exists.
    if (settings_.choices.BusMode) {
        throw std::invalid_argument("the production loop writes in autonomous mode only");
    }
    if (settings_.ports.empty()) {
        throw std::invalid_argument("the production loop needs a port");
    }
    // Without a factory, each port thread gets its own SystemSerial.
    if (!settings_.serial) {
        settings_.serial = [] { return std::make_unique<SystemSerial>(); };
    }
}

ProductionLoop::~ProductionLoop() {
    // Cancels running writes and joins every thread, so no thread outlives the loop.
    Cancel();
    Wait();
}

void ProductionLoop::Start() {
    // A second Start is ignored, so threads_ is filled only once.
    if (started_) {
        return;
    }
    started_ = true;
    // Set before any thread starts, so a port that ends early cannot bring the count to zero while
    // others are still starting.
    portsRunning_.store(static_cast<int>(settings_.ports.size()));
    for (const std::string& port : settings_.ports) {
        threads_.emplace_back([this, port] { PortRound(port); });
    }
}

void ProductionLoop::Wait() {
    for (std::thread& thread : threads_) {
        // The joinable check lets Wait run again, as the destructor does after Run.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void ProductionLoop::Run() {
    Start();
    Wait();
}

void ProductionLoop::Stop() {
    // Unlike Cancel, this only sets the flag; a write in progress is left to finish.
    stop_.store(true);
}

void ProductionLoop::Cancel() {
    cancel_.store(true);
    // Sessions are cancelled under the same lock that registers them, so a session that registers
    // later sees cancel_ set.
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    for (WriteSession* session : sessions_) {
        session->Cancel();
    }
}

bool ProductionLoop::WriteDevice(const LoopDevice& device, SerialService& serial) {
    RunObserver& events = observer_.RunEvents(device);
    WriteSession session(settings_.choices, serial, events);
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        sessions_.push_back(&session);
        // A Cancel that came before registration still reaches this session.
        if (cancel_.load()) {
            session.Cancel();
        }
    }
    observer_.WriteStarting(device, session);
    const auto started = std::chrono::steady_clock::now();
    LoopWrite write{device, session.Write(device.port), 0};
    write.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        // The session is always in the list, having been added above on this thread.
        sessions_.erase(std::find(sessions_.begin(), sessions_.end(), &session));
    }
    ++written_;
    // CutShort counts as a success, as Done does.
    if (write.outcome.result == RunResult::Done || write.outcome.result == RunResult::CutShort) {
        ++succeeded_;
    }
    observer_.WriteFinished(write);
    // False once the loop is ending, which ends this port's round.
    return !Ending();
}

void ProductionLoop::PortRound(const std::string& port) {
    try {
        PortRoundOn(port);
    } catch (const std::exception& error) {
        // A session never throws; an observer that cannot report (a console
        // that cannot print) ends only this port's round.
        LoopPortProblem problem;
        problem.text = error.what();
        try {
            observer_.PortFailed(port, problem);
        } catch (const std::exception&) {
        }
    }
    // PortEnded is reported after a failure as well, and the last port to end reports LoopEnded.
    try {
        observer_.PortEnded(port);
        if (--portsRunning_ == 0) {
            observer_.LoopEnded();
        }
    } catch (const std::exception&) {
    }
}

void ProductionLoop::PortRoundOn(const std::string& port) {
    const std::unique_ptr<SerialService> serial = settings_.serial();
    DevicePresence presence(*serial);
    presence.SetMinimumGoneAfterMs(settings_.goneAfterMs);
    const auto ending = [this] { return Ending(); };
    // Listens on the port again; false (and told) when it will not open.
    const auto listen = [&] {
        if (presence.Open(port)) {
            return true;
        }
        observer_.PortFailed(port, ProblemOf(presence, false));
        return false;
    };
    bool listening = listen();
    while (listening && !Ending()) {
        observer_.WaitingForDevice(port);
        DevicePresence::Wait wait = presence.WaitForArrival(ending);
        if (wait == DevicePresence::Wait::PortFailed) {
            observer_.PortFailed(port, ProblemOf(presence, true));
            break;
        }
        // Ending is checked again so an arrival seen just as the loop ends is not written.
        if (wait == DevicePresence::Wait::Stopped || Ending()) {
            break;
        }
        // The session opens the port itself.
        presence.Close();
        // Devices are numbered in order of arrival across all ports.
        const LoopDevice device{++arrived_, port};
        observer_.DeviceArrived(device);
        // After the write, the port is opened again to watch for the device's removal.
        if (!WriteDevice(device, *serial) || !listen()) {
            break;
        }
        observer_.WaitingForRemoval(device);
        wait = presence.WaitForDeparture(ending);
        if (wait == DevicePresence::Wait::PortFailed) {
            observer_.PortFailed(port, ProblemOf(presence, true));
            break;
        }
        if (wait == DevicePresence::Wait::Stopped) {
            break;
        }
        observer_.DeviceRemoved(device);
    }
}

}  // namespace gl7
