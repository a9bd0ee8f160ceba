/*
 * Shapes error texts and shows them in modal boxes that block until OK is pressed.
 */
#include "gui/ErrorReport.h"

#include <QMessageBox>

#include "core/WriteChecks.h"

namespace gl7::ui {

QString ErrorReportText(const QString& message) {
    // A message ending in a letter such as 'а' gets a full stop; one ending in '.', '!' or ')'
    // keeps its own; an empty one stays empty.
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + ".";
    }
    return message;
}

void ShowErrorReport(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kProgramCaption),
                    ErrorReportText(message), QMessageBox::Ok);
    box.setObjectName("errorReport");
    box.exec();
}

void ShowNotice(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setObjectName("notice");
    box.exec();
}

}  // namespace gl7::ui
