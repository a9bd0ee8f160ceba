// Every text the windows show changes with the run, the file and the
// outcome; each must be readable whole, at every scale. Run once at
// QT_SCALE_FACTOR 1 and once at 2.
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/RunObserver.h"
#include "gui/ErrorReport.h"
#include "gui/PortAccessSteps.h"
#include "gui/RunRecord.h"
#include "gui/SeveralDevicesWindow.h"
#include "gui/SeveralWriteRun.h"
#include "programming/ProgrammingRuns.h"
#include "serial/PortOpenFailureText.h"
#include "sound/SoundRefusal.h"
#include "tests/gui/ProgramUnderTest.h"
#include "tests/gui/UiDriver.h"
#ifndef _WIN32
#include "tests/support/Pty.h"
#endif

using gl7::test::UiDriver;

namespace {

// Empty when `label` shows its whole text; otherwise what is wrong.
QString NotWhole(const QLabel* label) {
    if (!label->isVisible()) {
        return label->objectName() + " is hidden";
    }
    // contentsRect leaves out the label's margins and frame, so the text is measured against the
    // area it is actually laid out in.
    const QRect room = label->contentsRect();
    // The label's alignment is passed on, plus TextWordWrap when the label wraps, so boundingRect
    // breaks lines the way the label does. Without the wrap flag, a wrapping label would be
    // measured as one long line and reported as too wide.
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // boundingRect wraps within room's width when asked to, and for one-line text returns the full
    // width the text needs. That width may be larger than room, which is what the next test
    // catches.
    const QRect needed = QFontMetrics(label->font()).boundingRect(room, flags, label->text());
    // Going over in either direction is a failure. For example, text that needs 310 x 18 in a room
    // of 300 x 20 fails on its width.
    if (needed.width() > room.width() || needed.height() > room.height()) {
        return QString("\"%1\" needs %2 x %3, has %4 x %5")
            .arg(label->text())
            .arg(needed.width())
            .arg(needed.height())
            .arg(room.width())
            .arg(room.height());
    }
    // Nothing around it cuts it off either.
    for (const QWidget* outer = label->parentWidget(); outer != nullptr;
         outer = outer->parentWidget()) {
        // The label's own rectangle, given in the coordinates of this ancestor: where the label's
        // origin maps to, plus the label's size.
        const QRect inOuter(label->mapTo(outer, QPoint(0, 0)), label->size());
        // An ancestor's rect() starts at 0,0 and covers only the ancestor itself, so any part of
        // the label that falls outside it is clipped away.
        if (!outer->rect().contains(inOuter)) {
            return QString("\"%1\" is cut by %2").arg(label->text(), outer->objectName());
        }
        // The climb stops at the top-level window. Widgets above a window are separate windows and
        // do not clip what is drawn inside it.
        if (outer->isWindow()) {
            break;
        }
    }
    // An empty string means the label is whole. Every caller tests the result with isEmpty, or
    // drops empty entries afterwards.
    return {};
}

// Every pair of visible widgets of `window` that share a pixel, neither
// holding the other. The parts a combo box or a scroll area draws itself are
// theirs.
QStringList Overlaps(QWidget* window) {
    // A widget is skipped when any ancestor below the window is a combo box or a scroll area. Such
    // owners lay out their own parts, such as a viewport and its scroll bars, which may
    // legitimately stack.
    const auto inside = [window](const QWidget* w) {
        for (const QWidget* up = w->parentWidget(); up != nullptr && up != window;
             up = up->parentWidget()) {
            if (qobject_cast<const QComboBox*>(up) ||
                qobject_cast<const QAbstractScrollArea*>(up)) {
                return true;
            }
        }
        return false;
    };
    QList<QWidget*> shown;
    // findChildren searches recursively, so nested widgets are gathered as well as direct
    // children.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Hidden widgets, child windows, widgets whose window is another one, and parts owned by a
        // combo box or scroll area are left out of the comparison.
        if (w->isVisible() && !w->isWindow() && w->window() == window && !inside(w)) {
            shown << w;
        }
    }
    // Every rectangle is mapped into the window's coordinates, so widgets under different parents
    // can be compared in one frame.
    const auto place = [window](const QWidget* w) {
        return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    };
    // Each report line names the class, the objectName and the widget's place in the window, so
    // the report is enough to find the widget.
    const auto name = [&place](const QWidget* w) {
        const QRect r = place(w);
        return QString("%1 %2 at %3,%4 %5x%6")
            .arg(w->metaObject()->className(), w->objectName())
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    };
    QStringList found;
    // Each unordered pair is checked once, with j starting after i. Ten shown widgets give 45
    // comparisons.
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            QWidget* a = shown[i];
            QWidget* b = shown[j];
            const QRect common = place(a).intersected(place(b));
            // A parent always covers its children, so ancestor pairs are skipped. Rectangles that
            // only touch do not count. QRect(0,0,10,10) ends at x 9, so against QRect(10,0,10,10)
            // the intersection is empty.
            if (!a->isAncestorOf(b) && !b->isAncestorOf(a) && !common.isEmpty()) {
                found << window->objectName() + ": " + name(a) + " overlaps " + name(b);
            }
        }
    }
    return found;
}

// Empty when the table cell at `row`, `column` shows its whole text, on one
// line unless `wrapped`; otherwise what is wrong. (Unused where the windows
// that need it cannot be tested.)
[[maybe_unused]] QString CellNotWhole(const QTableWidget* table, int row, int column,
                                      bool wrapped) {
    // The cell must hold an item. visualItemRect gives the cell in the viewport's coordinates, and
    // those coordinates change with scrolling.
    const QTableWidgetItem* item = table->item(row, column);
    const QRect cell = table->visualItemRect(item);
    // The room the item's text is drawn in: the cell less the style's margins.
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const QRect room = cell.adjusted(margin, 0, -margin, 0);
    // The text is measured left-aligned and vertically centred, wrapping only when the caller says
    // the column wraps.
    const int flags = int(Qt::AlignLeft | Qt::AlignVCenter) | (wrapped ? Qt::TextWordWrap : 0);
    const QRect needed = QFontMetrics(table->font()).boundingRect(room, flags, item->text());
    if (needed.width() > room.width() || needed.height() > room.height()) {
        return QString("\"%1\" needs %2 x %3, has %4 x %5")
            .arg(item->text())
            .arg(needed.width())
            .arg(needed.height())
            .arg(room.width())
            .arg(room.height());
    }
    // The cell must lie inside the viewport. QRect::right() is left + width - 1, so a right edge
    // equal to the viewport's width already falls one pixel outside it.
    if (cell.left() < 0 || cell.right() >= table->viewport()->width()) {
        return QString("\"%1\" is cut by the table's edge").arg(item->text());
    }
    return {};
}

QString TextOf(std::string_view text) {
    // The explicit length means the string_view needs no terminating null and may hold embedded
    // bytes.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A driver step: the modal message box that is up has its text, and its
// informative text if any, whole; then it is closed.
void ExpectWholeBox(UiDriver& driver, QStringList* problems, QString* text = nullptr) {
    // This step becomes due once a QMessageBox is the active modal widget.
    driver.When(
        "message box",
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
        [problems, text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // These are the object names QMessageBox gives its main and informative text labels. A
            // label that is missing or empty is simply not checked.
            for (const char* part : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
                if (auto* label = box->findChild<QLabel*>(part);
                    label && !label->text().isEmpty()) {
                    const QString why = NotWhole(label);
                    if (!why.isEmpty()) {
                        *problems << why;
                    }
                }
            }
            // Only the main text is handed back; the informative text is checked for fit but not
            // returned.
            if (text != nullptr) {
                *text = box->text();
            }
            // The safe answer: "Отмена" of the length question, else "Нет" or OK.
            QAbstractButton* safe = box->findChild<QPushButton*>("CancelWrite");
            if (safe == nullptr) {
                safe = box->button(QMessageBox::No) != nullptr ? box->button(QMessageBox::No)
                                                               : box->button(QMessageBox::Ok);
            }
            // Clicking closes the box, so the modal call that raised it returns and the code under
            // test goes on.
            safe->click();
        });
}

}  // namespace

class WholeTextTest : public QObject {
    Q_OBJECT

  private:
    // A new program is built before each test function and destroyed after it, so no state carries
    // from one test to the next.
    std::unique_ptr<gl7::test::ProgramUnderTest> app_;

    QLabel* MainLabel(const char* name) { return app_->InMain<QLabel>(name); }
    // The outcome label is looked up on the main window each time it is needed, rather than kept.
    QLabel* Outcome() { return gl7::test::Child<QLabel>(&app_->Main(), "OutcomeLabel"); }
    // A run with the longest figures: a long file name, the last port, the
    // bus, chip 4, a whole flash at the top speed, an hour's write.
    gl7::ui::RunRecord LongRun(const std::string& fileName) {
        gl7::ui::RunRecord record;
        record.file = QString::fromStdString(app_->Dir().File(fileName));
        record.port = "COM255";
        record.busMode = true;
        record.busAddress = 0xE9;
        record.chip = 4;
        record.totalLength = 262188;
        // 3599 seconds is 59 minutes 59 seconds, just under an hour.
        record.elapsedMs = 3599 * 1000;
        record.outcome.blocksInFile = 2049;
        // One block fewer is confirmed than the file holds: 2048 of 2049.
        record.outcome.blocksConfirmed = 2048;
        record.outcome.baud = 500000;
        record.outcome.resends = 99999;
        return record;
    }

  private slots:
    void init() { app_ = std::make_unique<gl7::test::ProgramUnderTest>(); }
    void cleanup() { app_.reset(); }

    void statusTextsOfBothRuns() {
        // Every status the runs and the dialog set, with the widest numbers
        // they can carry.
        const QStringList statuses = {
            "Выберите COM-порт",
            "Подключите ГЛ-7М..",
            "Сначала выберите COM-порт...",
            "Открыт порт: \\\\.\\COM255",
            "Включите ЖМ",
            "Обнаружен контроллер",
            "Устройство найдено на скорости 500000",
            "Режим программирования включен",
            "Изменение скорости обмена...",
            "Запись во Flash...",
            "Запись во Flash 100 %",
            "Запись Flash завершена",
            gl7::kCutShortText,
            "Выход из программирования...",
            "Завершено",
        };
        // The sound is chosen once, before the loop, so both runs write the same file.
        app_->Choose(app_->MakeSound("s.wav", 300));
        // The false pass uses command N4 and the true pass uses N3, as the trigger below shows.
        for (const bool bus : {false, true}) {
            QStringList problems;
            UiDriver driver;
            driver.When(
                "dialog up", [this] { return app_->Dialog().isVisible(); },
                [this, &statuses, &problems] {
                    auto& dialog = app_->Dialog();
                    auto* status = app_->InDialog<QLabel>("Label2");
                    for (const QString& text : statuses) {
                        // Only the text matters here, so every status is sent with the same step.
                        // The label must show it unchanged before its fit is measured.
                        dialog.StatusChanged({gl7::RunStep::PortOpened, text.toStdString()});
                        QCOMPARE(status->text(), text);
                        if (const QString why = NotWhole(status); !why.isEmpty()) {
                            problems << why;
                        }
                    }
                    // The figures of a long write, with many resends.
                    auto* details = app_->InDialog<QLabel>("ProgressDetails");
                    dialog.StatusChanged({gl7::RunStep::WritingStarted, "Запись во Flash..."});
                    // Three last blocks are reported with short waits between them so time passes
                    // during the write. The details must then include the "осталось" part.
                    for (std::uint32_t block = 2046; block <= 2048; ++block) {
                        QTest::qWait(5);
                        dialog.StatusChanged({.step = gl7::RunStep::BlockWritten,
                                              .text = "Запись во Flash 100 %",
                                              .block = block,
                                              .blocks = 2049,
                                              .percent = 100,
                                              .resends = 99999});
                    }
                    QVERIFY2(details->text().contains("осталось"), qPrintable(details->text()));
                    if (const QString why = NotWhole(details); !why.isEmpty()) {
                        problems << why;
                    }
                    // A minute's silence half way: the hint, what to check,
                    // and the offer to give up.
                    dialog.DeviceSilent(999);
                    // The last block reported was 2048 of 2049, yet the silent status is expected
                    // to read "блок 2049 из 2049, 100 %".
                    QVERIFY(status->text().startsWith("Нет ответа от устройства 999 с"));
                    QVERIFY(status->text().endsWith(", блок 2049 из 2049, 100 %"));
                    // DeviceSilent also brings up the give-up button, so the status and the
                    // details are measured again with it shown.
                    QVERIFY(app_->InDialog<QPushButton>("GiveUpButton")->isVisible());
                    for (const QLabel* label : {status, details}) {
                        if (const QString why = NotWhole(label); !why.isEmpty()) {
                            problems << why;
                        }
                    }
                    // Escape closes the dialog, which ends this step and lets the trigger below
                    // return.
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                });
            // Triggering the menu item opens the dialog. The driver step runs while the dialog is
            // up.
            app_->MenuItem(bus ? "N3" : "N4")->trigger();
            // Done is false when a step never ran, and Pending names that step for the failure
            // message.
            QVERIFY2(driver.Done(), driver.Pending().c_str());
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        }
    }

    void refusalTexts() {
        using gl7::SoundRefusal;
        // Each row pairs a refusal with a change to an otherwise acceptable WAV that should cause
        // that refusal.
        const struct {
            SoundRefusal refusal;
            std::function<void(gl7::test::WavBuilder&)> spoil;
        } files[] = {
            {SoundRefusal::ErrorFileOpen, [](auto& b) { b.riffId = "RIFX"; }},
            {SoundRefusal::ErrorSoundType, [](auto& b) { b.formatTag = 3; }},
            {SoundRefusal::ErrorChannels,
             [](auto& b) {
                 // Two channels come with a block alignment of 2, so only the channel count is
                 // unusual.
                 b.channels = 2;
                 b.blockAlign = 2;
             }},
            {SoundRefusal::ErrorSamples, [](auto& b) { b.sampleRate = 8000; }},
            {SoundRefusal::ErrorBits, [](auto& b) { b.bitsPerSample = 16; }},
            {SoundRefusal::ErrorLen, [](auto& b) { b.DataSize(262145); }},
        };
        for (const auto& file : files) {
            gl7::test::WavBuilder b;
            // Every file starts from the same 100-sample sound before the change is applied.
            b.samples = 100;
            file.spoil(b);
            // The same file name is written on every pass, replacing the previous file.
            const QString path = QString::fromStdString(app_->Dir().Write("bad.wav", b.Build()));
            QStringList problems;
            QString text;
            UiDriver driver;
            ExpectWholeBox(driver, &problems, &text);
            // Choosing the spoiled file raises the refusal box. The step armed just above measures
            // and closes that box.
            app_->Choose(path);
            QVERIFY(driver.Done());
            // The box's main text must equal the refusal's own text, converted from UTF-8.
            QCOMPARE(text, TextOf(gl7::RefusalText(file.refusal)));
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        }
    }

    void questionAndNotices() {
        QStringList problems;
        UiDriver none;
        // In the fresh program nothing is chosen yet, so starting a run brings up a notice box.
        ExpectWholeBox(none, &problems);
        app_->MenuItem("N4")->trigger();
        QVERIFY(none.Done());

        // The option picked with RadioButton4, together with a 262144-sample sound, leads to the
        // length question. The box's CancelWrite button answers it.
        app_->InMain<QRadioButton>("RadioButton4")->click();
        app_->Choose(app_->MakeSound("long.wav", 262144));
        UiDriver question;
        ExpectWholeBox(question, &problems);
        app_->MenuItem("N4")->trigger();
        QVERIFY(question.Done());

        UiDriver speed;
        ExpectWholeBox(speed, &problems);
        // The speed notice is shown directly on the dialog with its caption.
        app_->Dialog().ShowMessage(gl7::kSpeedRefusedText, gl7::kSpeedRefusedCaption);
        QVERIFY(speed.Done());

        UiDriver error;
        ExpectWholeBox(error, &problems);
        // No access: the steps, the command on a line of its own to copy.
        const QString noAccess = gl7::ui::PortOpenFailureMessage(
            {gl7::PortOpenFailure::PermissionDenied, 13, "/dev/ttyUSB0"});
#ifndef _WIN32
        // Linux says how to get the access; Windows has no such step.
        QVERIFY2(noAccess.startsWith("Нет доступа к порту (/dev/ttyUSB0).\r\n"),
                 qPrintable(noAccess));
        // The command sits between \r\n breaks, so it stands on a line of its own and can be
        // copied.
        QVERIFY2(noAccess.contains("\r\nsudo usermod -aG dialout $USER\r\n"), qPrintable(noAccess));
#endif
        // The report puts the read error in front of the access text, so the box shows both the
        // error and the steps.
        gl7::ui::ShowErrorReport("Ошибка чтения Com-порта в ReadProg.\r\n" + noAccess);
        QVERIFY(error.Done());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    void mainWindowTexts() {
        // The name is long enough that Label3 has to shorten it.
        const std::string longName =
            "Объявление для пассажиров о посадке на пригородный поезд до станции "
            "Новосибирск-Главный, вариант 12 (окончательный).wav";
        app_->Choose(app_->MakeSound(longName, 200000));
        QStringList problems;
        for (const char* name :
             {"Label1", "Label2", "Label3", "Label4", "DurationLabel", "Label5"}) {
            if (const QString why = NotWhole(MainLabel(name)); !why.isEmpty()) {
                problems << why;
            }
        }
        // A name too long for the window is shortened, and whole in its tooltip.
        QVERIFY(MainLabel("Label3")->text().contains(QChar(0x2026)));
        QCOMPARE(MainLabel("Label3")->toolTip(), QString::fromStdString(longName));
        for (QRadioButton* option : app_->Main().centralWidget()->findChildren<QRadioButton*>()) {
            // A radio button narrower than its size hint clips its text.
            if (option->width() < option->sizeHint().width()) {
                problems << option->text() + " is cut";
            }
        }

        // Every kind of outcome, with long figures.
        gl7::ui::RunRecord record = LongRun(longName);
        for (const gl7::RunResult result : {gl7::RunResult::Done, gl7::RunResult::Cancelled,
                                            gl7::RunResult::CutShort, gl7::RunResult::Error}) {
            // One record is reused for every outcome, with only the result changed between passes.
            record.outcome.result = result;
            record.outcome.error =
                "Ошибка записи в WriteBlock. Потерян Com порт.\r\nПорт не найден: нет устройства "
                "/dev/ttyUSB31.";
            app_->Main().RecordRun(record);
            // The window takes its new size once the event loop has run.
            (void)QTest::qWaitFor([this] { return NotWhole(Outcome()).isEmpty(); }, 2000);
            if (const QString why = NotWhole(Outcome()); !why.isEmpty()) {
                problems << why;
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    void journalFitsTheScreen() {
        // Runs with long figures: a long name, an error with its cause.
        gl7::ui::RunRecord record =
            LongRun("Объявление для пассажиров о посадке на пригородный поезд, вариант 12.wav");
        // The start time is set to now so that the history line has a time to show.
        record.started = QDateTime::currentDateTime();
        for (const gl7::RunResult result : {gl7::RunResult::Done, gl7::RunResult::Error}) {
            record.outcome.result = result;
            record.outcome.error =
                "Ошибка записи в WriteBlock. Потерян Com порт.\r\nПорт не найден: нет устройства "
                "/dev/ttyUSB31.";
            // Two lines go into the history, one finished and one with an error, both using the
            // long figures.
            app_->Windows().history.Append(gl7::ui::HistoryLine(record));
        }
        QStringList problems;
        UiDriver driver;
        driver.When(
            "journal",
            [] {
                // The journal is recognised as the active modal widget whose object name is
                // HistoryDialog.
                return QApplication::activeModalWidget() != nullptr &&
                       QApplication::activeModalWidget()->objectName() == "HistoryDialog";
            },
            [&problems] {
                QWidget* dialog = QApplication::activeModalWidget();
                const QRect screen = dialog->screen()->availableGeometry();
                // frameGeometry includes the window frame. availableGeometry is the screen without
                // the areas the desktop reserves. The whole frame has to fit.
                if (!screen.contains(dialog->frameGeometry())) {
                    problems << QString("the journal (%1,%2 %3x%4) is off the screen (%5x%6)")
                                    .arg(dialog->frameGeometry().x())
                                    .arg(dialog->frameGeometry().y())
                                    .arg(dialog->width())
                                    .arg(dialog->height())
                                    .arg(screen.width())
                                    .arg(screen.height());
                }
                auto* table = gl7::test::Child<QTableWidget>(dialog, "HistoryTable");
                int total = 0;
                for (int c = 0; c < table->columnCount(); ++c) {
                    total += table->columnWidth(c);
                    // Time, port, mode, chip and speed are short: always whole.
                    if (c != 1 && c != 6 &&
                        table->columnWidth(c) <
                            static_cast<QAbstractItemView*>(table)->sizeHintForColumn(c)) {
                        problems << table->horizontalHeaderItem(c)->text() + " is cut";
                    }
                }
                // The column widths added together must fit the viewport, so that no column is
                // reached only by scrolling.
                if (total > table->viewport()->width()) {
                    problems << QString("the columns need %1, the table shows %2")
                                    .arg(total)
                                    .arg(table->viewport()->width());
                }
                // Closing the journal ends its modal loop, so the trigger below returns.
                dialog->close();
            });
        app_->MenuItem("HistoryAction")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    void noWidgetsOverlap() {
        // The main window at its fullest: a long name, every text, the outcome.
        app_->Choose(app_->MakeSound("Объявление о посадке на поезд (окончательный).wav", 200000));
        gl7::ui::RunRecord record;
        // The record carries a short path, while the chosen sound has a long name.
        record.file = "/a/b.wav";
        record.port = "COM255";
        record.totalLength = 262188;
        record.outcome.result = gl7::RunResult::Cancelled;
        record.outcome.blocksInFile = 2049;
        record.outcome.blocksConfirmed = 2000;
        record.outcome.controllerExit = gl7::ControllerExit::NotConfirmed;
        app_->Main().RecordRun(record);
        // processEvents lets pending layout and resize events run, so the geometries are current
        // when they are compared.
        QApplication::processEvents();
        QStringList problems = Overlaps(&app_->Main());

        // The dialog in both modes, as it opens and once the device is silent.
        for (const char* command : {"N4", "N3"}) {
            UiDriver driver;
            driver.When(
                "dialog up", [this] { return app_->Dialog().isVisible(); },
                [this, &problems] {
                    auto& dialog = app_->Dialog();
                    problems << Overlaps(&dialog);
                    // DeviceSilent adds the silence texts and the give-up button, so the layout is
                    // checked a second time with them shown.
                    dialog.DeviceSilent(61);
                    QApplication::processEvents();
                    problems << Overlaps(&dialog);
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                });
            app_->MenuItem(command)->trigger();
            QVERIFY2(driver.Done(), driver.Pending().c_str());
        }
        // The same overlap may be found in both modes or in both checks. Each one is reported
        // once.
        problems.removeDuplicates();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }
    void severalDevicesWindowTexts() {
#ifdef _WIN32
        // Windows has no pseudo-terminals to stand in for ports, so the test is skipped there.
        QSKIP("the ports are pseudo-terminals");
#else
        // Two ports, the longest name last; RS-485 gives two rows a port.
        gl7::test::Pty com2, com255;
        // The names COM2 and COM255 in the test directory lead to the two pseudo-terminals.
        std::filesystem::create_symlink(com2.DevicePath(), app_->Dir().File("COM2"));
        std::filesystem::create_symlink(com255.DevicePath(), app_->Dir().File("COM255"));
        app_->Choose(app_->MakeSound(
            "Объявление для пассажиров о посадке на пригородный поезд, вариант 12.wav", 200000));
        using Window = gl7::ui::SeveralDevicesWindow;
        // Each state that names a device carries this prefix, so the text is as wide as the device
        // number allows.
        const QString number = "№999: ";
        const QStringList states = {
            "Ожидание",
            "Ожидание устройства",
            number + "подключено",
            "Открыт порт: \\\\.\\COM255",
            number + "Устройство найдено на скорости 500000",
            number + "Режим программирования включен",
            number + "Изменение скорости обмена...",
            number + "Запись во Flash 100 %",
            number + gl7::kCutShortText,
            number + "Выход из программирования...",
            "Отключите устройство №999",
            "Порт недоступен",
            "Не начато",
            gl7::kSpeedRefusedCaption,
        };
        gl7::ui::RunRecord record = LongRun("Объявление о посадке, вариант 12.wav");
        QStringList results;
        for (const gl7::RunResult result : {gl7::RunResult::Done, gl7::RunResult::Cancelled,
                                            gl7::RunResult::CutShort, gl7::RunResult::Error}) {
            record.outcome.result = result;
            record.outcome.controllerExit = gl7::ControllerExit::NotConfirmed;
            record.outcome.error =
                "Ошибка записи в WriteBlock. Потерян Com порт.\r\nПорт не найден: нет устройства "
                "/dev/ttyUSB31.";
            // Each outcome's result text gets the device prefix, and the port-lost text is added
            // to the list last.
            results << number + gl7::ui::ResultText(record);
        }
        results << QString::fromStdString(gl7::PortLostText(5));
        QStringList problems;
        for (const bool bus : {false, true}) {
            UiDriver driver;
            driver
                .When(
                    "window up",
                    [this] {
                        // The step waits until the window is visible and already lists rows.
                        return app_->Several().isVisible() && app_->Several().RowCount() > 0;
                    },
                    [this, bus] {
                        app_->InSeveral<QRadioButton>(bus ? "BusMode" : "AutonomousMode")->click();
                        if (!bus) {
                            // In autonomous mode the EachNewDevice box is clicked as well.
                            app_->InSeveral<QCheckBox>("EachNewDevice")->click();
                        }
                        auto* table = app_->InSeveral<QTableWidget>("DeviceTable");
                        for (int row = 0; row < table->rowCount(); ++row) {
                            // Every row is checked so that the write covers each device.
                            table->item(row, Window::kDeviceColumn)->setCheckState(Qt::Checked);
                        }
                        // Begun and stopped at once: the rows are the run's.
                        app_->InSeveral<QPushButton>("WriteAll")->click();
                        // Writing is started and stopped at once. The next step waits until
                        // Writing() turns false.
                        app_->InSeveral<QPushButton>("StopAll")->click();
                    })
                .When(
                    "stopped", [this] { return !app_->Several().Writing(); },
                    [this, &problems, &states, &results] {
                        auto& window = app_->Several();
                        auto* table = app_->InSeveral<QTableWidget>("DeviceTable");
                        // The texts are measured on the last row.
                        const int last = table->rowCount() - 1;
                        for (const QString& text : states) {
                            // The signal is emitted on the run object as though the run had sent
                            // it. processEvents lets the table apply it before the cell is
                            // measured.
                            emit window.Run().statusChanged(last, text);
                            QApplication::processEvents();
                            if (const QString why =
                                    CellNotWhole(table, last, Window::kStateColumn, false);
                                !why.isEmpty()) {
                                problems << why;
                            }
                        }
                        emit window.Run().deviceSilent(last, 999);
                        QApplication::processEvents();
                        QVERIFY(table->item(last, Window::kStateColumn)
                                    ->text()
                                    .contains("Нет ответа от устройства 999 с"));
                        // The result is appended even when it is empty. Empty entries are removed
                        // before the final check.
                        problems << CellNotWhole(table, last, Window::kStateColumn, false);
                        for (const QString& text : results) {
                            // The result column is filled directly. resizeRowToContents gives the
                            // row the height its wrapped text asks for, and the cell is then
                            // measured as wrapping.
                            table->item(last, Window::kResultColumn)->setText(text);
                            table->resizeRowToContents(last);
                            problems << CellNotWhole(table, last, Window::kResultColumn, true);
                        }
                        problems << CellNotWhole(table, last, Window::kDeviceColumn, false);
                        // Both labels get their widest figures, with 999 in every place a count
                        // appears.
                        app_->InSeveral<QLabel>("WrittenCount")->setText("Записано устройств: 999");
                        app_->InSeveral<QLabel>("SummaryLabel")
                            ->setText("Готово: 999, обрезано: 999, отменено: 999, с ошибкой: 999");
                        QApplication::processEvents();
                        for (const char* name : {"FileLabel", "SummaryLabel"}) {
                            problems << NotWhole(app_->InSeveral<QLabel>(name));
                        }
                        // WrittenCount is measured only when it is shown, because NotWhole reports
                        // a hidden label as a problem.
                        if (auto* count = app_->InSeveral<QLabel>("WrittenCount");
                            count->isVisible()) {
                            problems << NotWhole(count);
                        }
                        // The window is checked for overlaps after all the long texts are in
                        // place, and it must also fit on the screen.
                        problems << Overlaps(&window);
                        const QRect screen = window.screen()->availableGeometry();
                        if (!screen.contains(window.frameGeometry())) {
                            const QRect frame = window.frameGeometry();
                            problems
                                << QString("the window (%1,%2 %3x%4) is off the screen (%5x%6)")
                                       .arg(frame.x())
                                       .arg(frame.y())
                                       .arg(frame.width())
                                       .arg(frame.height())
                                       .arg(screen.width())
                                       .arg(screen.height());
                        }
                        // Clicking CloseButton ends this step so the next mode can open the window
                        // again.
                        app_->InSeveral<QPushButton>("CloseButton")->click();
                    });
            app_->MenuItem("WriteSeveralAction")->trigger();
            QVERIFY2(driver.Done(), driver.Pending().c_str());
        }
        // Every CellNotWhole and NotWhole result was appended, including empty ones, so the empty
        // strings are dropped before the check.
        problems.removeAll(QString());
        problems.removeDuplicates();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
#endif
    }
};

QTEST_MAIN(WholeTextTest)
#include "WholeTextTest.moc"
