#pragma once

#include <chrono>
#include <csignal>
#include <string>

#include "core/SharedState.h"
#include "core/RunFeedback.h"

namespace gl7::tools {

// Set by SIGINT/SIGTERM; the next dispatch turns it into "Выйти".
extern volatile std::sig_atomic_t g_cancelRequested;

// Run feedback on the console: every status text on its own line as it
// changes, a live progress bar on a terminal's stderr, or one JSON object per
// line. Dispatching events means looking at the Ctrl-C flag.
class ConsoleFeedback : public RunFeedback {
public:
    ConsoleFeedback(SharedState& state, bool json);

    void SetStatusText(const std::string& text) override;
    void SetProgressPosition(int position) override;
    int ProgressPosition() const override { return position_; }
    void SetProgressTooltip(const std::string& text) override;
    void SetSpeedListEnabled(bool) override {}
    void RequestClose() override {}
    void ReopenPreview() override {}
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void DispatchEvents() override;

    // Prints one line of JSON or text for the end of the run.
    void Result(const char* result);
    void Error(const std::string& message);

private:
    void ClearBar();
    void DrawBar();

    SharedState& state_;
    bool json_;
    bool bar_;  // stderr is a terminal
    bool barShown_ = false;
    bool writing_ = false;  // blocks are going out: keep the bar drawn
    int position_ = 0;
    std::string lastStatus_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace gl7::tools
