#pragma once

#include <QString>

#include <exception>
#include <string>

namespace gl7::ui {

// The standard error report's text: the message, with a full stop added when
// its last character comes after "." in the character table.
QString ErrorReportText(const QString& message);

// The standard error report: a modal box with the program's caption, an
// error icon and OK.
void ShowErrorReport(const QString& message);

// A notice of the tool itself: fixed caption, error icon, one OK button, no
// owner window. Line breaks in `text` are CR LF.
void ShowNotice(const QString& caption, const QString& text);

// Every window handler runs through here: an error of the core, or any
// other, ends the handler and is shown by the standard error report; it
// never crosses a Qt frame.
template <typename Handler>
void Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorReport(QString::fromStdString(error.what()));
    }
}

}  // namespace gl7::ui
