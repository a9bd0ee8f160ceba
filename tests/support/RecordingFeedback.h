#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/RunFeedback.h"

namespace gl7::test {

// Records everything the link and the runs show; its dispatch can run a
// test's action at a chosen moment (as "Выйти" would, nested in a wait).
class RecordingFeedback : public RunFeedback {
public:
    struct Message {
        std::string text;
        std::string caption;
    };

    std::vector<std::string> statuses;
    std::vector<int> progress;  // positions as read back after each set
    std::vector<std::string> tooltips;
    std::vector<bool> speedListStates;
    int closeRequests = 0;
    int previewReopens = 0;
    std::vector<Message> messages;
    int dispatches = 0;
    // Everything in the order it happened, for tests of order across kinds.
    std::vector<std::string> journal;

    std::function<void(int dispatchIndex)> onDispatch;
    std::function<void(const Message&)> onMessage;

    void SetStatusText(const std::string& text) override {
        statuses.push_back(text);
        journal.push_back("status:" + text);
    }
    void SetProgressPosition(int position) override {
        position_ = std::clamp(position, 0, 100);
        progress.push_back(position_);
    }
    int ProgressPosition() const override { return position_; }
    void SetProgressTooltip(const std::string& text) override { tooltips.push_back(text); }
    void SetSpeedListEnabled(bool enabled) override {
        speedListStates.push_back(enabled);
        journal.push_back(enabled ? "speed-list:on" : "speed-list:off");
    }
    void RequestClose() override {
        ++closeRequests;
        journal.push_back("close");
    }
    void ReopenPreview() override {
        ++previewReopens;
        journal.push_back("preview");
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
        journal.push_back("message:" + text);
        if (onMessage) {
            onMessage(messages.back());
        }
    }
    void DispatchEvents() override {
        if (onDispatch) {
            onDispatch(dispatches);
        }
        ++dispatches;
    }

private:
    int position_ = 0;
};

}  // namespace gl7::test
