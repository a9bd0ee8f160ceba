// Feeds arbitrary device byte streams, with read failures at arbitrary
// points, through the fake serial service into every operation of the device
// link and both programming runs. "Выйти" is pressed after a bounded number
// of reads; from then on every operation must return within a bounded number
// of reads more. Whatever the bytes, nothing may crash, touch memory out of
// bounds (ASan, UBSan) or wait for ever.
//
// Input: an 8-byte header, then records of the device's output:
//   [0] what to run (an operation of the link, or a whole run)
//   [1] bit 0: no port open; bits 1-3: the speed asked for; bits 4-5: the chip
//   [2..3] reads before "Выйти" is pressed (1..4096)
//   [4..5] the read that fails, 0 for none; [6] how many reads fail from there
//   [7] TotalLength / 128 - 1 of a run, from the chip on (the last chip is cut
//       at the flash's end)
//   then records: gap in ms, length (1..32), that many bytes arriving 100 us apart.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/StartupChoices.h"
#include "core/WriteChecks.h"
#include "device/DeviceLink.h"
#include "programming/ProgrammingRuns.h"
#include "serial/PortAccess.h"
#include "tests/support/FakeSerial.h"
#include "tests/support/RecordingObserver.h"

namespace {

using gl7::test::FakeSerial;

// The sound file of the runs: 700 bytes in memory, written once.
const std::string& SoundFile() {
    static const std::string path = [] {
        const int fd = ::memfd_create("gl7-fuzz-sound", 0);
        std::vector<std::uint8_t> bytes(700);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        }
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != 700) {
            std::abort();
        }
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

constexpr int kOperations = 12;
// After "Выйти", the longest way out: ExitProgLb5 gives up after 11 passes of
// up to 11 reads per frame reader, and a cut-off frame costs a few reads more.
constexpr int kReadsAfterCancel = 5000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) {
        return 0;
    }
    const int operation = data[0] % kOperations;
    const bool noPort = (data[1] & 1) != 0;
    const std::int32_t speed = gl7::kLineSpeeds[(data[1] >> 1) % gl7::kLineSpeeds.size()];
    const int chip = 1 + ((data[1] >> 4) & 3);
    const int cancelAt = 1 + ((data[2] | (data[3] << 8)) % 4096);
    const int failAt = data[4] | (data[5] << 8);
    const int failCount = data[6] % 8;
    const std::uint32_t totalLength = 128u * (1u + data[7] % 200);

    FakeSerial serial;
    serial.AddPort(1);
    serial.readLimit = cancelAt + kReadsAfterCancel;
    FakeSerial::Micros at = 0;
    for (std::size_t i = 8; i + 2 <= size;) {
        at += 1000 * static_cast<FakeSerial::Micros>(data[i]);
        const std::size_t length = 1 + data[i + 1] % 32;
        i += 2;
        const std::size_t end = std::min(size, i + length);
        serial.Arrive(std::vector<std::uint8_t>(data + i, data + end), at, 100);
        i = end;
    }

    gl7::SharedState state;
    gl7::ApplyStartDefaults(state);
    gl7::ChooseChip(state, chip);
    state.SoundFileName = SoundFile();
    state.TotalLength = totalLength;
    state.RequestedBaud = speed;
    state.BusMode = operation == 11;
    gl7::PrepareProgrammerRun(state);
    serial.onRead = [&](int index) {
        if (index + 1 >= cancelAt) {
            state.Busy = false;
        }
        if (failAt != 0 && index + 1 == failAt) {
            serial.FailNextReads(failCount + 1);
        }
    };

    gl7::test::RecordingObserver observer;
    gl7::ProgrammingRuns runs(state, serial, observer);
    gl7::DeviceLink& link = runs.Link();
    try {
        if (operation >= 10) {
            // StartRun opens the port itself; "no port" is a port that is not there.
            runs.StartRun(noPort ? "COM2" : "COM1");
        } else {
            gl7::PortAccess access(state, serial);
            if (!noPort) {
                access.OpenChosenPort("COM1");
                access.ApplyLinkTimeouts();
            } else {
                access.CloseCommPort();
            }
            state.Busy = true;
            switch (operation) {
                case 0:
                    link.ReadProg();
                    break;
                case 1:
                    link.ReadNulNul();
                    break;
                case 2:
                    link.SendStartProg();
                    break;
                case 3:
                    link.SendExitProg();
                    break;
                case 4:
                    link.EnterProg();
                    break;
                case 5:
                    link.ExitProg();
                    break;
                case 6:
                    link.ExitProgLb5();
                    break;
                case 7:
                    link.ChangeSpeed();
                    break;
                case 8:
                    link.WriteBlock();
                    break;
                default:
                    link.WriteBlockLb5();
                    break;
            }
        }
    } catch (const FakeSerial::WaitNeverEnded&) {
        std::abort();  // "Выйти" did not end it: a wait without an end
    } catch (const gl7::GeneralError&) {
        // A port that is missing or fails: the operation's own error.
    }
    // What the runs promise, whatever the device sent.
    if (operation >= 10) {
        if (observer.outcomes.size() != 1 || serial.IsOpen()) {
            std::abort();
        }
        for (std::uint32_t address : observer.blockAddresses) {
            if (address >= gl7::kFlashSize) {
                std::abort();  // never past the end of the flash
            }
        }
    }
    return 0;
}
