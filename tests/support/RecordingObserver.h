#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/RunObserver.h"

namespace gl7::test {

// Records everything the link and the runs report; its dispatch can run a
// test's action at a chosen moment (as "Выйти" would, nested in a wait).
class RecordingObserver : public RunObserver {
  public:
    struct Message {
        std::string text;
        std::string caption;
    };

    std::vector<std::string> statuses;
    std::vector<RunStatus> steps;  // the same, with their steps and numbers
    std::vector<int> progress;     // the percent of each block, and 0 when all are in
    std::vector<std::uint32_t> blockAddresses;
    std::vector<std::uint32_t> silences;
    std::vector<bool> speedListStates;
    std::vector<RunOutcome> outcomes;
    int previewReopens = 0;
    std::vector<Message> messages;
    int dispatches = 0;
    // Everything in the order it happened, for tests of order across kinds.
    std::vector<std::string> journal;

    std::function<void(int dispatchIndex)> onDispatch;
    std::function<void(const Message&)> onMessage;

    void StatusChanged(const RunStatus& status) override {
        statuses.push_back(status.text);
        steps.push_back(status);
        journal.push_back("status:" + status.text);
    }
    void BlockWritten(std::uint32_t address, int percent) override {
        blockAddresses.push_back(address);
        progress.push_back(percent);
    }
    void AllBlocksWritten() override { progress.push_back(0); }
    void DeviceSilent(std::uint32_t seconds) override { silences.push_back(seconds); }
    void SpeedListEnabled(bool enabled) override {
        speedListStates.push_back(enabled);
        journal.push_back(enabled ? "speed-list:on" : "speed-list:off");
    }
    void RunFinished(const RunOutcome& outcome) override {
        outcomes.push_back(outcome);
        journal.push_back("finished");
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
};

}  // namespace gl7::test
