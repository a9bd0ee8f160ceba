#include "gui/HistoryView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include "gui/RunHistory.h"

namespace gl7::ui {
namespace {

// The log's fields, in its order.
enum Column { kTime, kFile, kPort, kMode, kChip, kSpeed, kResult, kColumns };

// The runs of `log`, newest first, each split into its fields. A line that
// is not a run (edited by hand, from another version) is shown as it is, in
// the result column, rather than dropped.
QList<QStringList> Runs(const QString& log) {
    QList<QStringList> runs;
    for (const QString& line : log.split('\n', Qt::SkipEmptyParts)) {
        QStringList fields = line.split('\t');
        if (fields.size() != kColumns) {
            fields = QStringList(kColumns - 1, QString()) << line;
        }
        runs.prepend(fields);
    }
    return runs;
}

// Narrows the widest of the file and result columns until the table fits
// `room`; they show the rest in their tooltips. The other columns are short
// and stay whole.
void FitColumns(QTableWidget* table, int room) {
    const auto total = [table] {
        int width = 0;
        for (int c = 0; c < kColumns; ++c) {
            width += table->columnWidth(c);
        }
        return width;
    };
    const int least = table->fontMetrics().averageCharWidth() * 12;
    while (total() > room) {
        const int wide = table->columnWidth(kFile) >= table->columnWidth(kResult) ? kFile : kResult;
        const int now = table->columnWidth(wide);
        const int narrower = std::max(least, now - (total() - room));
        if (narrower >= now) {
            break;  // both at their least: the table scrolls sideways
        }
        table->setColumnWidth(wide, narrower);
    }
}

}  // namespace

void ShowHistory(const RunHistory& history, QWidget* parent) {
    const QList<QStringList> runs = Runs(history.Read());

    QDialog dialog(parent);
    dialog.setObjectName("HistoryDialog");
    dialog.setWindowTitle("Журнал записей");
    auto* layout = new QVBoxLayout(&dialog);

    auto* where = new QLabel(history.Path(), &dialog);
    where->setObjectName("HistoryPath");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setWordWrap(true);
    layout->addWidget(where);

    auto* table = new QTableWidget(static_cast<int>(runs.size()), kColumns, &dialog);
    table->setObjectName("HistoryTable");
    table->setHorizontalHeaderLabels(
        {"Время", "Файл", "Порт", "Режим", "Микросхема", "Скорость", "Результат"});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    for (int row = 0; row < runs.size(); ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const QString field = runs[row][column];
            // The file by its name; the whole path in the tooltip.
            auto* item = new QTableWidgetItem(
                column == kFile && !field.isEmpty() ? QFileInfo(field).fileName() : field);
            item->setToolTip(field);
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
    // A little air between the columns' texts.
    const int air = table->fontMetrics().averageCharWidth() * 2;
    for (int c = 0; c < kColumns; ++c) {
        table->setColumnWidth(c, table->columnWidth(c) + air);
    }
    table->resizeRowsToContents();
    auto* empty = new QLabel("Записей пока нет.", &dialog);
    empty->setObjectName("HistoryEmpty");
    empty->setVisible(runs.isEmpty());
    table->setVisible(!runs.isEmpty());
    layout->addWidget(empty);
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // As large as the table wants, no larger than the screen: what does not
    // fit is narrowed in the long columns, then scrolled.
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QMargins margins = layout->contentsMargins();
    // Room for the window frame, which the platform adds outside the dialog.
    const int frame = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int chrome = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    const int widthRoom = available.width() - margins.left() - margins.right() - 2 * frame;
    FitColumns(table, widthRoom - chrome);
    int tableWidth = chrome;
    for (int c = 0; c < kColumns; ++c) {
        tableWidth += table->columnWidth(c);
    }
    const int rowsShown = std::clamp(static_cast<int>(runs.size()), 5, 20);
    const int tableHeight = table->horizontalHeader()->sizeHint().height() +
                            rowsShown * table->verticalHeader()->defaultSectionSize() +
                            2 * table->frameWidth();
    const int width = std::min(std::max(tableWidth, 480) + margins.left() + margins.right(),
                               available.width() - 2 * frame);
    const int height =
        std::min(tableHeight + where->sizeHint().height() + buttons->sizeHint().height() +
                     2 * layout->spacing() + margins.top() + margins.bottom(),
                 available.height() - 2 * frame);
    dialog.resize(width, height);
    dialog.setMaximumSize(available.size());
    dialog.exec();
}

}  // namespace gl7::ui
