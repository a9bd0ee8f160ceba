#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gl7 {

// An open serial port as the serial service hands it out. On POSIX it is the
// file descriptor; the type is wide enough for a Win32 handle as well.
using PortHandleType = std::intptr_t;

// The value that means "no port is open" (all bits set, as Win32's invalid
// handle). 0 is neither a port nor this value: it is only the start state.
inline constexpr PortHandleType kNoPort = -1;

// Read and write time-outs of the open port, in milliseconds, in the order the
// platform keeps them.
struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;

    friend bool operator==(const CommTimeouts&, const CommTimeouts&) = default;
};

// The prefix of a device path in the system's device namespace: "\\.\COM3"
// opens port COM3 whatever the number (Windows' form, which port names keep
// on every system).
inline constexpr std::string_view kDevicePathPrefix = "\\\\.\\";

// The device link's time-outs: a read of N bytes ends within 2*N+1 ms, or when
// more than 2 ms pass between two bytes; a write of N bytes within 2*N+2 ms.
// Short enough that a wait on a silent line passes every few milliseconds.
inline constexpr CommTimeouts kLinkTimeouts{2, 2, 1, 2, 2};

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OnePointFive, Two };

// The line settings of a port: read from the port, changed by the settings
// text, written back.
struct SerialControlBlock {
    std::uint32_t BaudRate = 0;
    std::uint8_t ByteSize = 0;
    Parity ParityMode = Parity::None;
    StopBits StopBitsMode = StopBits::One;
    bool OutxCtsFlow = false;

    friend bool operator==(const SerialControlBlock&, const SerialControlBlock&) = default;
};

// Why a port did not open. Every serial backend maps its system's errors to
// one of these, so that the operator is told what to do about it.
enum class PortOpenFailure : std::uint8_t {
    None,              // the last open succeeded, or none was tried
    NoSuchPort,        // nothing behind the name (or a port number with no device file)
    HeldByAnother,     // another program has the port open
    PermissionDenied,  // this user may not open the device
    NotASerialPort,    // the name leads to a file or device that is no serial port
    SystemConsole,     // the system's console: never opened, the link would write onto it
    Other,             // any other reason; the system's error number tells which
};

struct PortOpenError {
    PortOpenFailure cause = PortOpenFailure::None;
    int systemError = 0;     // errno (a Win32 error code on Windows); 0 when none applies
    std::string deviceFile;  // what the port name led to, when known

    friend bool operator==(const PortOpenError&, const PortOpenError&) = default;
};

}  // namespace gl7
