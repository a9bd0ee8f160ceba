#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/RunObserver.h"
#include "core/SharedState.h"
#include "device/DeviceLink.h"
#include "serial/PortAccess.h"
#include "serial/SerialService.h"

namespace gl7 {

class ByteFile;

inline constexpr const char* kSpeedRefusedText =
    "Новая скорость обмена не поддерживается устройством.";
inline constexpr const char* kSpeedRefusedCaption = "Неподдерживаемая скорость";
inline constexpr const char* kCutShortText = "Запись остановлена: конец Flash, сообщение обрезано";
inline constexpr const char* kProgModeOnText = "Режим программирования включен";
inline constexpr const char* kWritingFlashText = "Запись во Flash...";
inline constexpr const char* kFlashWrittenText = "Запись Flash завершена";

// The two programming runs: the accepted sound file, as it lies on disk and
// header included, into the device's flash in 128-byte blocks from
// StartAddress until TotalLength bytes are covered.
//
// A run sets Busy, opens the sound file for reading with writers kept out (or
// takes SoundFileContents, the file read whole beforehand; an open that fails ends
// the run with InputOutputError and nothing else happens), and from then on
// always ends with the same clean-up, however it ends: the file released, the
// device left, the port closed, the observer told how it ended (RunFinished)
// and the preview reopened; only then does an error go on to the caller. The
// run never clears Busy; finding it cleared ends the run.
//
// The part of the file that will be sent is read into memory when the run
// starts, so a file rewritten meanwhile cannot end up half old, half new in
// the flash. No block is sent at or past the end of the flash (what the device
// would do with such an address is unknown: it might wrap onto chip 1 and
// overwrite another message); a file that reaches past it is cut there, and
// the run says so and ends as RunResult::CutShort.
class ProgrammingRuns {
  public:
    ProgrammingRuns(SessionState& state, SerialService& serial, RunObserver& observer)
        : state_(state),
          serial_(serial),
          observer_(observer),
          access_(state, serial),
          link_(state, serial, observer) {}

    // Autonomous mode through the controller, with the speed change.
    void WriteFlashAuto();
    // Controlled mode on the RS-485 bus.
    void WriteFlashRS485();

    // The start button's steps after a port was chosen: opens the entry
    // ("COM3"), shows "Открыт порт: " and the device path when it opened, sets the link's
    // time-outs and runs the run that BusMode chooses.
    void StartRun(const std::string& portEntry);

    // The percentage shown after a block at `offset` bytes into the file:
    // 100 * offset / TotalLength rounded to nearest, a half to even.
    static double Percentage(std::uint64_t offset, std::uint32_t totalLength);

    // Why the port of the last StartRun did not open; cause None when it did.
    const PortOpenError& PortOpenFailed() const { return openError_; }

    // What the last run did; also handed to the observer when it finished.
    const RunOutcome& LastOutcome() const { return outcome_; }

    PortAccess& Ports() { return access_; }
    DeviceLink& Link() { return link_; }

  private:
    enum class Mode { Auto, Bus };
    // The guarded part of each run; returns when done or cancelled.
    void RunAuto();
    void RunBus();
    void ChangeLineSpeed();
    // Reads the bytes of the file that the run will send (all of it, at most
    // to the end of the last block inside the flash).
    void ReadSound(ByteFile& sound);
    // Whether a block at CurrentAddress is still to be sent; false at the end
    // of the file and at the end of the flash (then the run was cut short).
    bool MoreBlocks();
    void FillBlock();
    // The run is over before the file: the flash ended.
    void SayCutShort();
    // Counts the block at `address` as confirmed and shows the progress for
    // `offset` bytes of the file.
    void BlockConfirmed(std::uint32_t address, std::uint64_t offset);
    void Show(const RunStatus& status);
    void Run(Mode mode);

    SessionState& state_;
    SerialService& serial_;
    RunObserver& observer_;
    PortAccess access_;
    DeviceLink link_;
    // What the run sends, as the file was at its start (no further than the
    // last block): 0xFF after its end.
    std::vector<std::uint8_t> sound_;
    std::uint64_t end_ = 0;      // StartAddress + TotalLength, past the flash too
    bool allConfirmed_ = false;  // the last block of this run is confirmed
    bool cutShort_ = false;      // the run stopped at the end of the flash
    RunOutcome outcome_;
    PortOpenError openError_;
};

}  // namespace gl7
