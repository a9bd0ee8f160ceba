/*
 * Records one write. Start takes the operator's choices and starts the clock. Finish reads the
 * elapsed time, stores the outcome and passes the record to `recorded` when a callback is set.
 * Start must come before Finish, because Finish reads the clock Start started. FailureText builds
 * the error text that callers hand to Finish.
 */
#include "gui/RunRecorder.h"

#include "core/StartupChoices.h"
#include "gui/ErrorReport.h"
#include "gui/PortAccessSteps.h"

namespace gl7::ui {

std::optional<std::string> FailureText(const RunOutcome& outcome) {
    if (outcome.result != RunResult::Error) {
        return std::nullopt;
    }
    // When the port opened (cause None), the run's own message is used unchanged. Otherwise that
    // message goes through ErrorReportText, and the port failure's explanation follows after a
    // CRLF.
    if (outcome.portOpenError.cause == PortOpenFailure::None) {
        return outcome.error;
    }
    return (ErrorReportText(QString::fromStdString(outcome.error)) + "\r\n" +
            PortOpenFailureMessage(outcome.portOpenError))
        .toStdString();
}

void RunRecorder::Start(const OperatorChoices& choices, const QString& port) {
    // Resetting the whole record drops the previous write's outcome and elapsed time.
    record_ = RunRecord{};
    record_.started = QDateTime::currentDateTime();
    record_.file = QString::fromStdString(choices.SoundFileName);
    record_.port = port;
    record_.busMode = choices.BusMode;
    record_.busAddress = choices.BusAddress;
    record_.chip = ChipAt(choices.StartAddress);
    record_.totalLength = choices.TotalLength;
    clock_.start();
}

void RunRecorder::Finish(const RunOutcome& outcome, const std::optional<std::string>& errorText) {
    record_.elapsedMs = clock_.elapsed();
    record_.outcome = outcome;
    // The richer text replaces the outcome's message only for a failed write. Any other ending
    // keeps its outcome as given, even when a text is passed.
    if (errorText && outcome.result == RunResult::Error) {
        record_.outcome.error = *errorText;
    }
    if (recorded) {
        recorded(record_);
    }
}

}  // namespace gl7::ui
