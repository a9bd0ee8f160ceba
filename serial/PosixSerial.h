#pragma once

#include <map>
#include <string>
#include <vector>

#include "serial/SerialService.h"

namespace gl7 {

// The serial service on Linux termios. Ports are opened by port name (COMn,
// \\.\COMn: mapped to a device file, see PortNames.h) or by absolute path.
//
// - Exclusive: O_NOCTTY, flock(LOCK_EX | LOCK_NB) on the device (holds across
//   processes and names, also for root) and TIOCEXCL. The kernel's active
//   console is never opened. A failed open keeps its cause (LastOpenError).
// - Raw 8N1 lines at any speed (termios2 with BOTHER); a speed the driver
//   refuses or reads back differently makes SetState fail.
// - Reads and writes keep the time-out rules with poll() deadlines; a port
//   that fails or hangs up is reported as a failure, not as silence.
// - Reads take what the driver holds at once and keep what was not asked
//   for, so a frame read byte by byte costs one system call, not two a byte.
//   A read still missing bytes sleeps their line time before it looks again
//   (at most its total time), so a slow line does not wake it once a byte.
// - Purge discards received input only: a frame just written is never cut
//   off (a pty would drop what its peer has not read yet). It never waits
//   for the output to drain, so a stuck adapter cannot hold it.
// - Close waits at most a second for queued output, then drops it.
class PosixSerial : public SerialService {
  public:
    PosixSerial();
    ~PosixSerial() override;
    PosixSerial(const PosixSerial&) = delete;
    PosixSerial& operator=(const PosixSerial&) = delete;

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

    // Whether the device file is (a name for) the kernel's active console.
    static bool IsActiveConsole(const std::string& deviceFile);

  private:
    struct OpenPort {
        // In force until the port closes.
        CommTimeouts timeouts = kLinkTimeouts;
        // Bytes read from the device but not yet asked for. The link reads
        // one byte at a time while it looks for a frame; taking whatever
        // the driver holds in one read() saves two system calls per byte.
        std::vector<std::uint8_t> input;
        std::size_t taken = 0;  // of `input`
        // The line's speed as last set; 0 when unknown.
        std::uint32_t baud = 0;
    };
    std::map<PortHandleType, OpenPort> ports_;
    // The time-outs of `port`; one never opened here uses the link's own.
    CommTimeouts TimeoutsOf(PortHandleType port) const;
    // Moves up to `count` held bytes of `port` to `buffer`; how many.
    std::size_t TakeHeld(PortHandleType port, std::uint8_t* buffer, std::size_t count);
    // Opens the device file; kNoPort with the cause recorded when it fails.
    PortHandleType OpenDevice(const std::string& deviceFile);
};

}  // namespace gl7
