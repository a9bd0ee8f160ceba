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

// The program's working values, in plain parts by owner: the operator's
// choices with the accepted file, the sound header facts the check assembles,
// the serial port, and one run. Plain fields with no access functions. Each
// function takes the parts it uses; everything starts at zero, false or
// empty, and the start defaults (ApplyStartDefaults) set the few fields that
// start otherwise.

// What the operator chose and the file the check accepted: written by the
// main window (or gl7tool's arguments), read by a write.
struct OperatorChoices {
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
    std::int32_t RequestedBaud = 0;
    std::int32_t RetryLimit = 0;

    friend bool operator==(const OperatorChoices&, const OperatorChoices&) = default;
};

// The header the sound file check assembles while it reads, so that a
// refused file's facts can be looked at after the refusal. Nothing else
// reads them.
struct SoundHeaderFacts {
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

    friend bool operator==(const SoundHeaderFacts&, const SoundHeaderFacts&) = default;
};

// The one serial port a write holds and its settings.
struct PortState {
    PortHandleType PortHandle = 0;  // 0 until the first port scan, then a port or kNoPort
    std::int32_t PortNumber = 0;
    std::string PortName;
    SerialControlBlock PortDcb;
    std::string DcbText;
    CommTimeouts PortTimeouts;
    std::int32_t PortBaud = 0;  // the line speed the port is opened or set at

    friend bool operator==(const PortState&, const PortState&) = default;
};

// One programming run's working values.
struct RunState {
    std::int32_t DeviceBaud = 0;  // the speed the controller reported last
    std::array<std::uint8_t, 128> BlockData{};
    std::uint32_t CurrentAddress = 0;
    // The checksum of the last frame sent. Nothing decides on it; it stays so
    // that a state dump after a failed block shows what went on the line.
    std::uint8_t Checksum = 0;
    // "The run may go on": a run sets it when it starts; "Выйти", Esc,
    // Ctrl-C or closing the dialog clear it, and every wait of the link and
    // the runs ends at its next pass when it finds it cleared (a cancel).
    bool Busy = false;

    friend bool operator==(const RunState&, const RunState&) = default;
};

// What one write owns: the choices it was started with, its port and its
// run. Two writes never share one.
struct SessionState : OperatorChoices, PortState, RunState {
    friend bool operator==(const SessionState&, const SessionState&) = default;
};

// Everything at once, for a program (or a test) that holds one of each part.
struct SharedState : SessionState, SoundHeaderFacts {
    friend bool operator==(const SharedState&, const SharedState&) = default;
};

}  // namespace gl7
