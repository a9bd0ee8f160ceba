#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/RunObserver.h"
#include "core/SharedState.h"
#include "programming/ProgrammingRuns.h"
#include "serial/SerialService.h"

namespace gl7 {

// One write, from the checked file and the operator's choices to the outcome:
// the port entry opened (why it did not, kept as a value), the run the
// choices' BusMode chooses, the device left, the port closed.
//
// A session owns its state: it copies the choices it is started with, and
// holds its own port and run. Sessions share nothing, so several (one per
// port) run at once, each on a thread of its own. Its observer hears every
// event on the thread that calls Write.
class WriteSession {
  public:
    WriteSession(const OperatorChoices& choices, SerialService& serial, RunObserver& observer);
    WriteSession(const WriteSession&) = delete;
    WriteSession& operator=(const WriteSession&) = delete;

    // Whether the file reaches past the chosen chip's capacity: the operator
    // is asked before such a write ("Длина звукового файла ...").
    static bool NeedsLengthAnswer(const OperatorChoices& choices) {
        return choices.TotalLength > choices.Capacity;
    }

    // The whole write on the port list entry `portEntry` ("COM3"). Never
    // throws: an error ends it with RunResult::Error, its message in the
    // outcome, and, when the port did not open, why (portOpenError).
    const RunOutcome& Write(const std::string& portEntry);

    // Ends the run at the next pass of its waits, from any thread; the device
    // is left as "Выйти" leaves it.
    void Cancel() { cancel_.store(true); }
    // Also asked at every pass: a cancel that comes from outside (Ctrl-C, a
    // time limit). Set before Write.
    void CancelWhen(std::function<bool()> requested) { cancelWhen_ = std::move(requested); }
    bool CancelRequested() const { return cancel_.load(); }

    // Whether Write is in progress (Busy: the run may go on).
    bool Running() const { return state_.Busy; }
    const RunOutcome& Outcome() const { return outcome_; }
    // The session's own state: its copy of the choices, its port, its run.
    SessionState& State() { return state_; }
    const SessionState& State() const { return state_; }
    // Closes the session's port again if it is open.
    void ClosePort() { runs_.Ports().CloseCommPort(); }

  private:
    // Passes every event on; at each dispatch, turns a cancel into a
    // cleared Busy, as "Выйти" does.
    class Relay : public RunObserver {
      public:
        Relay(WriteSession& session, RunObserver& next) : session_(session), next_(next) {}
        void StatusChanged(const RunStatus& status) override { next_.StatusChanged(status); }
        void BlockWritten(std::uint32_t address, int percent) override {
            next_.BlockWritten(address, percent);
        }
        void AllBlocksWritten() override { next_.AllBlocksWritten(); }
        void DeviceSilent(std::uint32_t seconds) override { next_.DeviceSilent(seconds); }
        void SpeedListEnabled(bool enabled) override { next_.SpeedListEnabled(enabled); }
        void ShowMessage(const std::string& text, const std::string& caption) override {
            next_.ShowMessage(text, caption);
        }
        void RunFinished(const RunOutcome& outcome) override;
        void ReopenPreview() override { next_.ReopenPreview(); }
        void DispatchEvents() override;

      private:
        WriteSession& session_;
        RunObserver& next_;
    };

    SessionState state_;
    std::atomic<bool> cancel_{false};
    std::function<bool()> cancelWhen_;
    bool finished_ = false;  // the run told its end (its clean-up ran)
    Relay relay_;
    ProgrammingRuns runs_;
    RunOutcome outcome_;
};

}  // namespace gl7
