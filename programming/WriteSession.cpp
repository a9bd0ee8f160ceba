/*
 * Builds a session's own state from the operator's choices and runs one write through
 * ProgrammingRuns, with a Relay between the run and the caller's observer. The relay marks when
 * the run has told its end and, at each event dispatch, turns a pending cancel into a cleared
 * Busy. Write turns any exception into an Error outcome, keeping the run's figures only when the
 * run had already told its end.
 */
#include "programming/WriteSession.h"

#include <exception>

#include "core/WriteChecks.h"

namespace gl7 {

// Members are built in declaration order, so state_ and relay_ exist before runs_ is given
// references to them.
WriteSession::WriteSession(const OperatorChoices& choices, SerialService& serial,
                           RunObserver& observer)
    : relay_(*this, observer), runs_(state_, serial, relay_) {
    static_cast<OperatorChoices&>(state_) = choices;
    state_.WriteMode = true;
    PrepareProgrammerRun(state_);
}

void WriteSession::Relay::RunFinished(const RunOutcome& outcome) {
    session_.finished_ = true;
    next_.RunFinished(outcome);
}

void WriteSession::Relay::DispatchEvents() {
    next_.DispatchEvents();
    // A true answer from cancelWhen_ is latched into cancel_, so CancelRequested and later passes
    // still see it if the predicate turns false.
    if (session_.cancel_.load() || (session_.cancelWhen_ && session_.cancelWhen_())) {
        session_.cancel_.store(true);
        session_.state_.Busy = false;
    }
}

const RunOutcome& WriteSession::Write(const std::string& portEntry) {
    finished_ = false;
    outcome_ = RunOutcome{};
    try {
        runs_.StartRun(portEntry);
        outcome_ = runs_.LastOutcome();
    } catch (const std::exception& error) {
        // An error after the clean-up has its outcome; one before it (the
        // sound file did not open) sent nothing.
        if (finished_) {
            outcome_ = runs_.LastOutcome();
        } else {
            outcome_ = RunOutcome{};
            outcome_.baud = state_.PortBaud;
        }
        outcome_.result = RunResult::Error;
        outcome_.error = error.what();
        outcome_.portOpenError = runs_.PortOpenFailed();
    }
    return outcome_;
}

}  // namespace gl7
