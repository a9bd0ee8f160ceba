#pragma once

#include <cstdint>
#include <string>

#include "core/SharedState.h"
#include "device/DeviceLink.h"
#include "serial/PortAccess.h"
#include "serial/SerialService.h"
#include "core/RunObserver.h"

namespace gl7 {

class ByteFile;

inline constexpr const char* kSpeedRefusedText = "Новая скорость обмена не поддерживается устройством.";
inline constexpr const char* kSpeedRefusedCaption = "Неподдерживаемая скорость";

// The two programming runs: the accepted sound file, as it lies on disk and
// header included, into the device's flash in 128-byte blocks from
// StartAddress until TotalLength bytes are covered.
//
// A run sets Busy, opens the sound file exclusively (an open that fails ends
// the run with InputOutputError and nothing else happens), and from then on
// always ends with the same clean-up, however it ends: the file released, the
// device left, the port closed, the observer told how it ended (RunFinished) and the preview
// reopened; only then does an error go on to the caller. The run never clears
// Busy; finding it cleared ends the run.
class ProgrammingRuns {
public:
    ProgrammingRuns(SharedState& state, SerialService& serial, RunObserver& observer)
        : state_(state), serial_(serial), observer_(observer), access_(state, serial),
          link_(state, serial, observer) {}

    // Autonomous mode through the controller, with the speed change.
    void WriteFlashAuto();
    // Controlled mode on the RS-485 bus.
    void WriteFlashRS485();

    // The start button's steps after a port was chosen: opens the entry
    // ("COM3"), shows "Открыт порт: " and the device path, sets the link's
    // time-outs and runs the run that BusMode chooses.
    void StartRun(const std::string& portEntry);

    // The percentage shown after a block at `offset` bytes into the file:
    // 100 * offset / TotalLength rounded to nearest, a half to even.
    static double Percentage(std::uint64_t offset, std::uint32_t totalLength);

    // What the last run did; also handed to the observer when it finished.
    const RunOutcome& LastOutcome() const { return outcome_; }

    PortAccess& Ports() { return access_; }
    DeviceLink& Link() { return link_; }

private:
    enum class Mode { Auto, Bus };
    // The guarded part of each run; returns when done or cancelled.
    void RunAuto(ByteFile& sound);
    void RunBus(ByteFile& sound);
    void ChangeLineSpeed();
    void FillBlock(ByteFile& sound, std::uint64_t soundSize);
    // Counts the block at `address` as confirmed and shows the progress for
    // `offset` bytes of the file.
    void BlockConfirmed(std::uint32_t address, std::uint64_t offset);
    void Show(const std::string& status);
    void Run(Mode mode);

    SharedState& state_;
    SerialService& serial_;
    RunObserver& observer_;
    PortAccess access_;
    DeviceLink link_;
    std::uint64_t position_ = 0;  // bytes of the sound file read so far
    bool allConfirmed_ = false;   // the last block of this run is confirmed
    RunOutcome outcome_;
};

}  // namespace gl7
