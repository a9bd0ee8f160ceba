#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "core/RunObserver.h"
#include "core/SharedState.h"
#include "gui/RunRecord.h"

namespace gl7::ui {

// The error the operator is shown for a write that failed (nothing for any
// other ending): the run's own error, and when the port did not open, why,
// on a line of its own under it.
std::optional<std::string> FailureText(const RunOutcome& outcome);

// Keeps the record of one write as it goes: what was asked when it started,
// how it ended and how long it took, handed on when it is over.
class RunRecorder {
  public:
    // Told about every write once it has returned, however it ended.
    std::function<void(const RunRecord&)> recorded;

    // A write of the file `choices` hold starts on the port entry `port`.
    void Start(const OperatorChoices& choices, const QString& port);
    // It is over: its outcome, and the error text the operator is shown
    // (which may say more than the outcome's message) for a failed one.
    void Finish(const RunOutcome& outcome, const std::optional<std::string>& errorText);

    const RunRecord& Last() const { return record_; }

  private:
    RunRecord record_;
    QElapsedTimer clock_;
};

}  // namespace gl7::ui
