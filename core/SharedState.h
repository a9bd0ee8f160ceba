#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/SerialTypes.h"

namespace gl7 {

// The whole content of a file read beforehand, shared by whoever reads it.
using FileContents = std::shared_ptr<const std::vector<std::uint8_t>>;

// The one set of program-wide values shared by both windows, the runs and the
// device link. Plain fields with no access functions: whoever runs the program
// owns the one instance and passes it by reference; each test makes its own.
// Everything starts at zero, false or empty; the start defaults (ApplyStartDefaults)
// set the few fields that start otherwise.
struct SharedState {
    // --- The operator's choices and the accepted sound file ---
    std::string SoundFileName;
    // The accepted file's bytes when it is not a regular file (a pipe) and was
    // read whole before the check; empty when the runs read SoundFileName.
    FileContents SoundFileContents;
    std::uint32_t TotalLength = 0;  // RIFF size + 8, modulo 2^32: what the device is sent
    std::uint32_t StartAddress = 0;
    std::uint32_t Capacity = 0;
    std::uint8_t BusAddress = 0;
    // Set by both write commands before the programmer dialog opens. Nothing
    // decides on it; it stays so that a state dump shows the dialog was
    // opened for a write.
    bool WriteMode = false;
    bool BusMode = false;  // the RS-485 run (true) or the autonomous one
    std::int32_t PortBaud = 0;
    std::int32_t RequestedBaud = 0;
    std::int32_t DeviceBaud = 0;
    std::int32_t RetryLimit = 0;

    // --- Sound header facts, used only by the sound file check ---
    // The header is assembled here while the check reads it, so a refused
    // file's facts can be looked at after the refusal.
    // The file the check holds open while it reads a header (a file
    // descriptor); -1 at all other times. The fuzz target reads it to prove
    // that every way out of the check releases the file.
    int SoundFile = -1;
    std::uint32_t FmtChunkSize = 0;
    std::uint16_t FormatTag = 0;
    std::uint16_t ChannelCount = 0;
    std::uint32_t SampleRate = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint32_t DataSize = 0;

    // --- Serial link and programming run state ---
    PortHandleType PortHandle = 0;  // 0 until the first port scan, then a port or kNoPort
    std::int32_t PortNumber = 0;
    std::string PortName;
    SerialControlBlock PortDcb;
    std::string DcbText;
    CommTimeouts PortTimeouts;
    std::array<std::uint8_t, 128> BlockData{};
    std::uint32_t CurrentAddress = 0;
    // The checksum of the last frame sent. Nothing decides on it; it stays so
    // that a state dump after a failed block shows what went on the line.
    std::uint8_t Checksum = 0;
    // "The run may go on": a run sets it when it starts; "Выйти", Esc,
    // Ctrl-C or closing the dialog clear it, and every wait of the link and
    // the runs ends at its next pass when it finds it cleared (a cancel).
    bool Busy = false;

    friend bool operator==(const SharedState&, const SharedState&) = default;
};

}  // namespace gl7
