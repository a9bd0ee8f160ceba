#pragma once

#include <chrono>
#include <string>

#include "core/RunObserver.h"
#include "core/SerialTypes.h"

namespace gl7::tools {

// A run on the console: every status text on its own line as it changes, a
// live progress bar on a terminal's stderr, or one JSON object per line.
class ConsoleObserver : public RunObserver {
  public:
    // `busMode`: the write is an RS-485 one (its result says nothing of
    // leaving programming mode).
    ConsoleObserver(bool json, bool busMode);

    void StatusChanged(const RunStatus& status) override;
    void BlockWritten(std::uint32_t address, int percent) override;
    void AllBlocksWritten() override;
    void DeviceSilent(std::uint32_t seconds) override;
    void SpeedListEnabled(bool) override {}
    void RunFinished(const RunOutcome& outcome) override {
        controllerExit_ = outcome.controllerExit;
    }
    void ReopenPreview() override {}
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void DispatchEvents() override {}

    // Prints one line of JSON or text for the end of the run; in JSON with
    // "device_left": whether the controller is out of programming mode
    // (null in RS-485 mode, which sends nothing to leave).
    void Result(const char* result);
    void Error(const std::string& message);
    // An error of a run on a port that did not open: the message, and why
    // the port did not open ("cause" and "cause_text" in JSON).
    void Error(const std::string& message, const PortOpenError& cause);

  private:
    void ClearBar();
    void DrawBar();

    bool json_;
    bool busMode_;
    std::uint64_t bytesWritten_ = 0;
    bool bar_;  // stderr is a terminal
    bool barShown_ = false;
    bool writing_ = false;  // blocks are going out: keep the bar drawn
    int position_ = 0;
    std::string lastStatus_;
    ControllerExit controllerExit_ = ControllerExit::NotApplicable;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace gl7::tools
