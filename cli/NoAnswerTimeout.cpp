#include "cli/NoAnswerTimeout.h"

#include <cstdio>

namespace gl7::tools {
NoAnswerTimeout::NoAnswerTimeout(RunObserver& next, const OperatorChoices& choices,
                                 std::uint32_t seconds, std::string port)
    : next_(next),
      choices_(choices),
      limit_(seconds),
      port_(std::move(port)),
      lastConfirmed_(std::chrono::steady_clock::now()) {}

void NoAnswerTimeout::StatusChanged(const RunStatus& status) {
    // A start or an exit frame sent again and again confirms nothing, and
    // neither does a controller found at another speed, which may be lost
    // and found again for ever.
    if (!status.HostsOwnStep()) {
        Confirmed();
    }
    switch (status.step) {
        case RunStep::ProgrammingModeOn:
            step_ = Step::ChangingSpeed;  // the speed change, if any, comes next
            break;
        case RunStep::WritingStarted:
            step_ = Step::Writing;
            break;
        case RunStep::FlashWritten:
            step_ = Step::Leaving;
            break;
        case RunStep::CutShort:
            if (step_ == Step::Writing) {
                step_ = Step::Leaving;
            }
            break;
        default:
            break;
    }
    next_.StatusChanged(status);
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

bool NoAnswerTimeout::LimitReached() {
    if (limit_.count() > 0 && std::chrono::steady_clock::now() - lastConfirmed_ >= limit_) {
        expired_ = true;
    }
    return expired_;
}

std::string NoAnswerTimeout::Message(const RunOutcome& outcome) const {
    std::string what;
    switch (step_) {
        case Step::Entering:
            what = choices_.BusMode ? "before the first block" : "while entering programming mode";
            break;
        case Step::ChangingSpeed:
            what = "while changing the line speed to " + std::to_string(choices_.RequestedBaud);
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
    std::snprintf(bus, sizeof bus, "%02X", static_cast<unsigned>(choices_.BusAddress));
    const std::string mode =
        choices_.BusMode ? std::string("RS-485, bus ") + bus : "autonomous mode";
    return "no answer from the device at " + port_ + " for " + std::to_string(limit_.count()) +
           " s " + what + " (" + mode + ")";
}

}  // namespace gl7::tools
