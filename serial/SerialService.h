#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/SerialTypes.h"

namespace gl7 {

// Outcome of one read or write: how many bytes moved, and whether the port
// failed. Running out of time is no failure: it is a short count. A failure
// (the device vanished, the adapter was unplugged) must never look like "no
// byte", or every wait of the device link would spin forever on a dead port.
struct IoResult {
    std::size_t count = 0;
    bool failed = false;
    int errorNumber = 0;  // the system's error number when failed
};

// The platform's serial-port service: exactly what the device link relies on.
// One port at a time, one thread, plain blocking calls with time-outs.
//
// Error model: Open returns kNoPort when the port does not exist, is held by
// anyone else, is the system console or cannot be opened; LastOpenError then
// says which (and names no cause after an open that worked). The settings, queue,
// time-out and purge calls return false when the port refuses; callers decide
// whether they look. Read and Write report a failure in IoResult.
class SerialService {
  public:
    virtual ~SerialService() = default;

    // Opens the device named by `path` for reading and writing, exclusively.
    virtual PortHandleType Open(const std::string& path) = 0;
    // Reads the port's present line settings.
    virtual bool GetState(PortHandleType port, SerialControlBlock& settings) = 0;
    // Applies line settings; false when the driver refuses them (for example a
    // speed it cannot make).
    virtual bool SetState(PortHandleType port, const SerialControlBlock& settings) = 0;
    virtual bool SetupQueues(PortHandleType port, std::uint32_t inputBytes,
                             std::uint32_t outputBytes) = 0;
    // A read of N bytes returns when they are in, when more than
    // ReadIntervalTimeout ms pass between two bytes, or after
    // ReadTotalTimeoutMultiplier * N + ReadTotalTimeoutConstant ms. A write of
    // N bytes takes at most WriteTotalTimeoutMultiplier * N +
    // WriteTotalTimeoutConstant ms.
    virtual bool SetTimeouts(PortHandleType port, const CommTimeouts& timeouts) = 0;
    // Discards every received byte not yet read. It never cuts off a frame
    // that was just written (what Write accepted still reaches the line) and
    // never waits for the output.
    virtual bool Purge(PortHandleType port) = 0;
    virtual IoResult Read(PortHandleType port, std::uint8_t* buffer, std::size_t count) = 0;
    virtual IoResult Write(PortHandleType port, const std::uint8_t* data, std::size_t count) = 0;
    // Frees the port for the next open; waits a bounded time for queued
    // output to leave first.
    virtual void Close(PortHandleType port) = 0;
    // Pauses the thread; no window events are handled meanwhile.
    virtual void Sleep(std::uint32_t milliseconds) = 0;

    // Milliseconds on a monotonic clock; only differences mean anything. The
    // link measures how long the device has been silent with it, so a fake
    // service with a virtual clock runs it on that clock.
    virtual std::int64_t ClockMs() const {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    // Why the last Open returned kNoPort; cause None after an open that worked.
    const PortOpenError& LastOpenError() const { return lastOpenError_; }

  protected:
    void SetOpenError(PortOpenError error) { lastOpenError_ = std::move(error); }

  private:
    PortOpenError lastOpenError_;
};

}  // namespace gl7
