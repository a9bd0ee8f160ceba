#pragma once

#include <cstdint>
#include <string>

#include "core/SerialTypes.h"

namespace gl7 {

// How a programming run ended.
enum class RunResult {
    Done,       // every block confirmed by the device
    Cancelled,  // "Выйти" (or Ctrl-C) cleared Busy before the last block
    CutShort,   // stopped at the end of the flash: the rest of the file was not sent
    Error,      // a general error ended the run (its message is in the outcome)
};

// Where an autonomous run left the controller.
enum class ControllerExit {
    NotApplicable,  // RS-485 mode: nothing is sent to leave
    Left,           // it was in programming mode and was heard idle afterwards
    NeverEntered,   // it never acknowledged programming mode in this run
    NotConfirmed,   // it may still be in programming mode
};

// What one run did, handed to the observer when the run has finished.
struct RunOutcome {
    RunResult result = RunResult::Done;
    std::uint32_t blocksConfirmed = 0;
    std::uint32_t blocksInFile = 0;  // blocks the whole file takes
    std::uint32_t blocksToSend = 0;  // of those, the ones that lie inside the flash
    std::uint32_t resends = 0;       // blocks sent again after a wrong or missing answer
    std::uint32_t echoMismatches =
        0;                          // of those: the controller echoed other data than it was sent
    std::uint32_t lastAddress = 0;  // flash address of the last confirmed block
    std::int32_t baud = 0;          // the line speed the blocks went at
    bool leftProgrammingMode = false;  // autonomous mode: the controller is idle after the run
    ControllerExit controllerExit = ControllerExit::NotApplicable;
    std::string error;  // the error's message, for RunResult::Error
    // Why the chosen port did not open (cause None when it did): the error
    // the run then met is the missing port's.
    PortOpenError portOpenError;
};

// The steps a run goes through, each reported with the status text the
// operator is shown. Front ends decide on the step, never on the text.
enum class RunStep {
    PortOpened,          // the chosen port opened
    ControllerFound,     // the controller's idle frame was heard
    StartFrameSent,      // the host's own step: the operator is asked to switch the device on
    ProgrammingModeOn,   // the controller acknowledged programming mode
    DeviceFoundAtSpeed,  // the host's own search: the controller was heard at `baud`
    SpeedChanged,        // the blocks will go at `baud`
    WritingStarted,      // the first block is about to go
    BlockWritten,        // block `block` of `blocks`, at `address`, `percent` shown
    FlashWritten,        // every block is confirmed
    CutShort,            // the flash ended before the file
    ExitFrameSent,       // the host's own step: leaving programming mode
    Finished,            // the device is left (idle again, or nothing to leave on the bus)
};

// One step as reported: the step, its numbers and its text.
struct RunStatus {
    RunStep step = RunStep::PortOpened;
    std::string text;
    std::uint32_t block = 0;   // BlockWritten: counted from 1
    std::uint32_t blocks = 0;  // BlockWritten: the blocks this run sends
    std::uint32_t address = 0;
    int percent = 0;
    std::int32_t baud = 0;      // DeviceFoundAtSpeed, SpeedChanged
    std::uint32_t resends = 0;  // BlockWritten: blocks sent again so far in this run

    // Whether the step is something the host did, not an answer of the device.
    bool HostsOwnStep() const {
        return step == RunStep::StartFrameSent || step == RunStep::ExitFrameSent ||
               step == RunStep::DeviceFoundAtSpeed || step == RunStep::PortOpened;
    }
};

// The step's and the result's names in gl7tool's JSON lines
// ("block_written", "cut_short").
const char* RunStepName(RunStep step);
const char* RunResultName(RunResult result);

// What the device link and the programming runs report while they work. The
// programmer dialog turns these events into widget changes, gl7tool into
// console lines, tests into a record.
class RunObserver {
  public:
    virtual ~RunObserver() = default;

    // A new step and its status text ("Включите ЖМ", "Запись во Flash 42 %", ...).
    virtual void StatusChanged(const RunStatus& status) = 0;
    // The device confirmed the block at flash address `address`; `percent`
    // (0..100) is the progress to show for it.
    virtual void BlockWritten(std::uint32_t address, int percent) = 0;
    // The last block is confirmed: the progress goes back to 0.
    virtual void AllBlocksWritten() = 0;
    // Nothing has come from the device for `seconds` whole seconds while the
    // run waits for it; reported once per second of silence, from 1 on, and
    // no more once a byte comes.
    virtual void DeviceSilent(std::uint32_t seconds) = 0;
    // Whether the operator may change the speed now (not while the
    // controller is in programming mode).
    virtual void SpeedListEnabled(bool enabled) = 0;
    // A modal notice with an error icon and one OK button; returns when dismissed.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // The run is over and its clean-up done (device left, port closed); the
    // dialog closes when the start button's handler returns.
    virtual void RunFinished(const RunOutcome& outcome) = 0;
    // Opens the main window's sound preview on the sound file again.
    virtual void ReopenPreview() = 0;
    // Lets every pending window event run (handlers of the dialog may run
    // nested here, and "Выйти" clears Busy); returns when none is left.
    virtual void DispatchEvents() = 0;
};

}  // namespace gl7
