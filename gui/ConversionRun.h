#pragma once

#include <QString>

#include <optional>

#include "convert/ConvertError.h"
#include "convert/ConvertTypes.h"

class QWidget;

namespace gl7::ui {

// How a conversion run ended.
struct ConversionOutcome {
    enum class End { Done, Cancelled, Failed };
    End end = End::Failed;
    ConvertReport report;  // Done
    // Failed: the converter's cause; empty for any other error.
    std::optional<ConvertFailure> failure;
    QString message;                      // Failed: the operator's text
    std::optional<TooLongFacts> tooLong;  // Failed for length: the numbers
    // Failed because no speech was found: kept whole, the recording converts.
    bool noSpeech = false;
};

// Converts `recording` into `out` on a thread of its own while a modal
// progress dialog (object name "PrepareProgress") shows how far it is and
// offers "Отмена". A cancel stops the converter at its next progress report,
// and the converter leaves no output behind; the call returns once the
// thread has ended, so nothing runs on after it. `options.Progress` is the
// run's own.
ConversionOutcome RunConversion(QWidget* parent, const QString& recording, const QString& out,
                                ConvertOptions options);

}  // namespace gl7::ui
