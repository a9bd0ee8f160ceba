#pragma once

#include <chrono>
#include <string>

#include "core/ProgressEstimate.h"
#include "core/RunObserver.h"
#include "core/SerialTypes.h"

namespace gl7::tools {

// A run on the console: every status text on its own line as it changes, a
// live progress bar on a terminal's stderr, or one JSON object per line.
class ConsoleObserver : public RunObserver {
  public:
    // `busMode`: the write is an RS-485 one (its result says nothing of
    // leaving programming mode). `port` and `busAddress` are named in what
    // to check when the device is silent.
    ConsoleObserver(bool json, bool busMode, std::string port = {}, std::uint8_t busAddress = 0);

    void StatusChanged(const RunStatus& status) override;
    void BlockWritten(std::uint32_t address, int percent) override;
    void AllBlocksWritten() override;
    void DeviceSilent(std::uint32_t seconds) override;
    void SpeedListEnabled(bool) override {}
    void RunFinished(const RunOutcome& outcome) override { outcome_ = outcome; }
    void ReopenPreview() override {}
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void DispatchEvents() override {}

    // Prints one line of JSON or text for the end of the run; in JSON with
    // "device_left": whether the controller is out of programming mode
    // (null in RS-485 mode, which sends nothing to leave), and "resends";
    // the text says the resends after the result.
    void Result(const char* result);
    void Error(const std::string& message);
    // An error of a run on a port that did not open: the message, and why
    // the port did not open ("cause" and "cause_text" in JSON).
    void Error(const std::string& message, const PortOpenError& cause);

  private:
    void ClearBar();
    void DrawBar();
    double Now() const;
    // A block confirmed: the pace and the time left, as a JSON line or on the bar.
    void Progress(const RunStatus& status);

    bool json_;
    bool busMode_;
    std::string port_;
    std::uint8_t busAddress_;
    bool checkShown_ = false;  // what to check was said in this silence
    bool bar_;                 // stderr is a terminal
    bool barShown_ = false;
    bool writing_ = false;  // blocks are going out: keep the bar drawn
    int position_ = 0;
    std::string lastStatus_;
    std::uint32_t resends_ = 0;  // blocks sent again so far
    RunOutcome outcome_;         // controllerExit NotApplicable until the run has finished
    std::chrono::steady_clock::time_point start_;
    ProgressEstimate estimate_;
};

}  // namespace gl7::tools
