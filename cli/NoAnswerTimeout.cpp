#include "cli/NoAnswerTimeout.h"

#include <cstdio>

#include "device/DeviceLink.h"
#include "programming/ProgrammingRuns.h"

namespace gl7::tools {
namespace {

// The texts a run writes for what the host itself does, not for an answer of
// the device: a start or an exit frame sent again and again confirms nothing,
// and neither does a controller found at another speed, which may be lost
// and found again for ever.
bool HostsOwnStep(const std::string& text) {
    return text == kStartFrameSentText || text == kExitFrameSentText ||
           text.rfind(kDeviceFoundAtSpeedText, 0) == 0;
}

}  // namespace

NoAnswerTimeout::NoAnswerTimeout(RunObserver& next, SharedState& state, std::uint32_t seconds,
                                 std::string port)
    : next_(next),
      state_(state),
      limit_(seconds),
      port_(std::move(port)),
      lastConfirmed_(std::chrono::steady_clock::now()) {}

void NoAnswerTimeout::StatusChanged(const std::string& text) {
    if (!HostsOwnStep(text)) {
        Confirmed();
    }
    if (text == kProgModeOnText) {
        step_ = Step::ChangingSpeed;  // the speed change, if any, comes next
    } else if (text == kWritingFlashText) {
        step_ = Step::Writing;
    } else if (text == kFlashWrittenText || (step_ == Step::Writing && text == kCutShortText)) {
        step_ = Step::Leaving;
    }
    next_.StatusChanged(text);
}

void NoAnswerTimeout::BlockWritten(std::uint32_t address, int percent) {
    Confirmed();
    next_.BlockWritten(address, percent);
}

void NoAnswerTimeout::ShowMessage(const std::string& text, const std::string& caption) {
    Confirmed();  // the controller answered (it refused the speed)
    next_.ShowMessage(text, caption);
    Confirmed();  // and the box took the operator's time, not the device's
}

void NoAnswerTimeout::DispatchEvents() {
    if (limit_.count() > 0 && state_.Busy &&
        std::chrono::steady_clock::now() - lastConfirmed_ >= limit_) {
        expired_ = true;
        state_.Busy = false;  // "Выйти": the run leaves the device and closes the port
    }
    next_.DispatchEvents();
}

std::string NoAnswerTimeout::Message(const RunOutcome& outcome) const {
    std::string what;
    switch (step_) {
        case Step::Entering:
            what = state_.BusMode ? "before the first block" : "while entering programming mode";
            break;
        case Step::ChangingSpeed:
            what = "while changing the line speed to " + std::to_string(state_.RequestedBaud);
            break;
        case Step::Writing:
            what = "while writing block " + std::to_string(outcome.blocksConfirmed + 1) + " of " +
                   std::to_string(outcome.blocksToSend);
            break;
        case Step::Leaving:
            what = "while leaving programming mode";
            break;
    }
    char bus[8];
    std::snprintf(bus, sizeof bus, "%02X", static_cast<unsigned>(state_.BusAddress));
    const std::string mode = state_.BusMode ? std::string("RS-485, bus ") + bus : "autonomous mode";
    return "no answer from the device at " + port_ + " for " + std::to_string(limit_.count()) +
           " s " + what + " (" + mode + ")";
}

}  // namespace gl7::tools
