#include "gui/HistoryView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/RunHistory.h"

namespace gl7::ui {

void ShowHistory(const RunHistory& history, QWidget* parent) {
    const QString text = history.Read();

    QDialog dialog(parent);
    dialog.setObjectName("HistoryDialog");
    dialog.setWindowTitle("Журнал записей");
    auto* layout = new QVBoxLayout(&dialog);

    auto* where = new QLabel(history.Path(), &dialog);
    where->setObjectName("HistoryPath");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);

    auto* log = new QPlainTextEdit(&dialog);
    log->setObjectName("HistoryText");
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    log->setPlainText(text.isEmpty() ? QString("Записей пока нет.") : text);
    log->setMinimumSize(640, 240);
    layout->addWidget(log);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    log->moveCursor(QTextCursor::End);
    dialog.exec();
}

}  // namespace gl7::ui
