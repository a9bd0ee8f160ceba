#pragma once

#include <set>
#include <string>

#include "serial/SerialService.h"

namespace gl7 {

// The serial service on Win32, whose calls the link's time-out rules are
// written in. Ports are opened by port name (COMn, \\.\COMn) or by device path
// (\\.\...). Failures carry the system's error code (GetLastError).
//
// - Exclusive: CreateFileW with no sharing; the system keeps every other
//   opener out. A failed open keeps its cause (LastOpenError): "access
//   denied" on a port means another program has it.
// - Raw binary 8N1 lines through the DCB: no software flow control, no error
//   character replacement, no abort on error. A speed the driver does not make
//   exactly (read back with GetCommState) makes SetState fail, as on Linux.
// - Time-outs are the system's own COMMTIMEOUTS; a port starts with the link's
//   standard ones so that no read can wait forever.
// - A read that comes back short is followed by ClearCommError: a port that
//   went away (an unplugged adapter) fails it, and the read reports a failure
//   instead of silence.
// - Purge lets what was written leave the port (FlushFileBuffers), then
//   discards received input only: PURGE_TXCLEAR right after a write would
//   throw away the frame just written.
// - The system timer runs at 1 ms while the service exists, so the link's
//   5 ms pauses are 5 ms and not a 15.6 ms tick.
class Win32Serial : public SerialService {
  public:
    Win32Serial();
    ~Win32Serial() override;
    Win32Serial(const Win32Serial&) = delete;
    Win32Serial& operator=(const Win32Serial&) = delete;

    PortHandleType Open(const std::string& path) override;
    bool GetState(PortHandleType port, SerialControlBlock& settings) override;
    bool SetState(PortHandleType port, const SerialControlBlock& settings) override;
    bool SetupQueues(PortHandleType port, std::uint32_t inputBytes,
                     std::uint32_t outputBytes) override;
    bool SetTimeouts(PortHandleType port, const CommTimeouts& timeouts) override;
    bool Purge(PortHandleType port) override;
    IoResult Read(PortHandleType port, std::uint8_t* buffer, std::size_t count) override;
    IoResult Write(PortHandleType port, const std::uint8_t* data, std::size_t count) override;
    void Close(PortHandleType port) override;
    void Sleep(std::uint32_t milliseconds) override;

  private:
    bool IsOpen(PortHandleType port) const { return open_.count(port) != 0; }

    std::set<PortHandleType> open_;
};

}  // namespace gl7
