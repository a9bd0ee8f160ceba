/*
 * Gives a RunRecord its words by copying it into the core's WriteRecord and letting the core do
 * the wording. The four public functions are thin wrappers: each converts Qt strings to
 * std::string around one core call and converts the answer back.
 */
#include "gui/RunRecord.h"

#include "core/ProgressEstimate.h"
#include "programming/WriteRecord.h"

namespace gl7::ui {
namespace {

// The words are the core's, so that gl7tool writes the same history lines.
WriteRecord Plain(const RunRecord& r) {
    WriteRecord plain;
    // The start time becomes text in year-month-day hour:minute:second order, to whole seconds.
    plain.started = r.started.toString("yyyy-MM-dd HH:mm:ss").toStdString();
    plain.file = r.file.toStdString();
    plain.port = r.port.toStdString();
    plain.busMode = r.busMode;
    plain.busAddress = r.busAddress;
    plain.chip = r.chip;
    plain.totalLength = r.totalLength;
    plain.elapsedMs = r.elapsedMs;
    plain.outcome = r.outcome;
    return plain;
}

}  // namespace

QString DurationText(qint64 milliseconds) {
    // The core takes fractional seconds, so 12500 ms is passed as 12.5.
    return QString::fromStdString(gl7::DurationText(static_cast<double>(milliseconds) / 1000.0));
}

QString ResultText(const RunRecord& r) {
    return QString::fromStdString(gl7::ResultText(Plain(r)));
}

QString OutcomeText(const RunRecord& r) {
    return QString::fromStdString(gl7::OutcomeText(Plain(r)));
}

QString HistoryLine(const RunRecord& r) {
    return QString::fromStdString(gl7::HistoryLine(Plain(r)));
}

}  // namespace gl7::ui
