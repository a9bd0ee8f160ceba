#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/RunObserver.h"
#include "core/SharedState.h"

namespace gl7::tools {

// gl7tool write --timeout: when the device has confirmed nothing (no block,
// no step of a handshake) for that long, the run is cancelled as by Ctrl-C,
// so a script never waits for ever. Sits between the run and the console
// observer: it passes every event on and watches them go by; the write asks
// LimitReached at every pass of the run's waits.
class NoAnswerTimeout : public RunObserver {
  public:
    // `seconds` 0: no limit. `port` is the port as the operator named it.
    NoAnswerTimeout(RunObserver& next, const OperatorChoices& choices, std::uint32_t seconds,
                    std::string port);

    // Whether the device has been silent for the limit; once true, it stays
    // true and the run is to be cancelled.
    bool LimitReached();
    // Whether the run was cancelled because of it.
    bool Expired() const { return expired_; }
    // What it was waiting for, from the run's outcome: "no answer from the
    // device at COM3 for 60 s while writing block 17 of 2049 (RS-485, bus E8)".
    std::string Message(const RunOutcome& outcome) const;

    void StatusChanged(const RunStatus& status) override;
    void BlockWritten(std::uint32_t address, int percent) override;
    void AllBlocksWritten() override { next_.AllBlocksWritten(); }
    void DeviceSilent(std::uint32_t seconds) override { next_.DeviceSilent(seconds); }
    void SpeedListEnabled(bool enabled) override { next_.SpeedListEnabled(enabled); }
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void RunFinished(const RunOutcome& outcome) override { next_.RunFinished(outcome); }
    void ReopenPreview() override { next_.ReopenPreview(); }
    void DispatchEvents() override { next_.DispatchEvents(); }

  private:
    enum class Step { Entering, ChangingSpeed, Writing, Leaving };
    void Confirmed() { lastConfirmed_ = std::chrono::steady_clock::now(); }

    RunObserver& next_;
    const OperatorChoices& choices_;
    std::chrono::seconds limit_;
    std::string port_;
    std::chrono::steady_clock::time_point lastConfirmed_;
    Step step_ = Step::Entering;
    bool expired_ = false;
};

}  // namespace gl7::tools
