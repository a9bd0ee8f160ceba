#pragma once

#include <cstdint>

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

}  // namespace gl7
