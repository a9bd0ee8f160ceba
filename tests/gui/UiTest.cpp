// The windows driven as an operator would, offscreen.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QUrl>
#include <QtTest>

#include <stdexcept>

#include <filesystem>
#include <memory>
#include <set>

#include "core/RussianPlural.h"
#include "core/SilenceHint.h"
#include "core/StartupChoices.h"
#include "gl7version.h"
#include "gui/ErrorReport.h"
#include "gui/MessageView.h"
#include "gui/ProgramWindows.h"
#include "gui/RememberedChoices.h"
#include "gui/RunRecord.h"
#include "gui/SeveralDevicesWindow.h"
#include "gui/Translations.h"
#include "serial/SystemSerial.h"
#include "tests/gui/ProgramUnderTest.h"
#include "tests/gui/UiDriver.h"
#include "tests/gui/Widgets.h"
#include "tests/support/EnvVar.h"
#include "tests/support/FlashDifference.h"
#include "tests/support/Pty.h"
#include "tests/support/RunProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

using gl7::test::Select;
using gl7::test::UiDriver;

namespace {

// Expected in two places: as the main window's title while no file is open, and as the caption of
// the standard error report (a missing file, a lost port, a history that cannot be opened, a
// preview button with nothing open).
constexpr const char* kTitle = "Программа записи речевых сообщений";

}  // namespace

// Each private slot is one Qt Test case. init() runs before every case and cleanup() after it, so
// each case starts with a newly built program. The helpers below only reach into that program's
// windows by object name.
class UiTest : public QObject {
    Q_OBJECT

  private:
    // Owned here and replaced for every case. The helpers dereference it without a check, so they
    // may only be used between init() and cleanup().
    std::unique_ptr<gl7::test::ProgramUnderTest> app_;

    // Returned by reference and writable: chipAndBus stores a sentinel Capacity through it to show
    // that a second click on the same option recomputes nothing.
    gl7::SharedState& State() { return app_->State(); }
    // The last write's own state (each write is a session of its own).
    const gl7::SessionState& Session() {
        // Stays null until the dialog has started a write; dialogOpeningAndPorts relies on that
        // after pressing "Записать" with no port chosen. A check made before any write throws here
        // instead of reading through a null pointer.
        const gl7::SessionState* session = Dialog().LastSession();
        if (session == nullptr) {
            throw std::logic_error("no write has started");
        }
        return *session;
    }
    gl7::ui::MainWindow& Main() { return app_->Main(); }
    gl7::ui::ProgrammerDialog& Dialog() { return app_->Dialog(); }
    // Finds a child of the main window by type and object name through app_. Every widget name
    // used by the cases goes through this or InDialog/InSeveral.
    template <typename T>
    T* InMain(const char* name) {
        return app_->InMain<T>(name);
    }
    QAction* MenuItem(const char* name) { return app_->MenuItem(name); }
    template <typename T>
    T* InDialog(const char* name) {
        return app_->InDialog<T>(name);
    }
    // The dialog says the device has not answered for a while.
    bool SilenceShown() {
        // Matches only the prefix, so the check holds whatever follows it: the seconds, an address
        // suffix on the bus, or the block and percentage added during a write.
        return InDialog<QLabel>("Label2")->text().startsWith("Нет ответа от устройства");
    }
    // std::nullopt plays the operator cancelling the file dialog; a path plays choosing that file.
    // chooseFile covers both cases.
    void Choose(const std::optional<QString>& path) { app_->Choose(path); }
    // The files are 8-bit, so with one channel the size is the sample count plus a 44-byte header.
    // For example, 1000 samples give "1044 байт", and 65536 - 44 samples give a TotalLength of
    // exactly 65536.
    QString MakeSound(const std::string& name, std::uint32_t samples, std::uint16_t channels = 1) {
        return app_->MakeSound(name, samples, channels);
    }
    std::string DirPath() { return app_->Dir().Path().string(); }
    void SetNextChoice(const QString& path) { app_->SetNextChoice(path); }
    // The main window's outcome banner after a run; empty while it is hidden.
    QString Outcome() {
        // The text is read only while the banner is visible. A hidden banner yields an empty
        // string, so stale text from an earlier run cannot satisfy a comparison.
        auto* banner = gl7::test::Child<QFrame>(&Main(), "OutcomeBanner");
        return banner->isVisible() ? gl7::test::Child<QLabel>(banner, "OutcomeLabel")->text()
                                   : QString();
    }
    // N of a status "Нет ответа от устройства N с" followed by `rest`; -1
    // for any other text.
    static int SilentSeconds(const QString& status, const QString& rest) {
        // The pattern is anchored at both ends and `rest` is escaped, so its brackets match
        // literally. "Нет ответа от устройства 3 с (адрес E8h)" gives 3 with rest " (адрес E8h)"
        // but -1 with rest "", because the end anchor fails.
        const QRegularExpressionMatch match =
            QRegularExpression("^Нет ответа от устройства (\\d+) с" +
                               QRegularExpression::escape(rest) + "$")
                .match(status);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    QStringList HistoryLines() {
        // A history file that is missing or cannot be opened counts as no runs (an empty list),
        // never as an error.
        QFile log(app_->Windows().history.Path());
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        // Empty lines are skipped, so a trailing newline after the last record adds no entry.
        // Fields inside a line are tab-separated.
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The dialog is shown with its port list filled.
    bool DialogUp() {
        // Requires a filled port list as well as visibility, so steps that pick a port never act
        // on a list that is still empty.
        return Dialog().isVisible() && InDialog<QComboBox>("ComboBox1")->count() > 0;
    }
    // In the dialog: pick the port and press "Записать".
    void StartOn(UiDriver& driver, const QString& port) {
        // Only queues a step. The caller must then trigger a write command; the step runs inside
        // the dialog's modal loop and picks `port` before pressing "Записать".
        driver.When(
            "dialog up", [this] { return DialogUp(); },
            [this, port] {
                Select(InDialog<QComboBox>("ComboBox1"), port);
                InDialog<QPushButton>("Button1")->click();
            });
    }
    void ExpectImage(const gl7::test::SimProcess& sim, std::uint32_t start) {
        const auto image = sim.Image();
        // 262144 bytes is the whole flash: four chips of 0x10000, as chipAndBus shows with chip 4
        // starting at 0x30000.
        QCOMPARE(image.size(), std::size_t{262144});
        // Compares the program's sound against the image from `start`. Only the first differing
        // place is reported, through Describe().
        if (const auto difference = gl7::test::FirstFlashDifference(image, app_->Sound(), start)) {
            QFAIL(qPrintable(QString::fromStdString("image differs: " + difference->Describe())));
        }
    }

    // The several-devices window: up with its rows.
    gl7::ui::SeveralDevicesWindow& Several() { return app_->Several(); }
    // The table's rows are the devices. Column 0 holds each device's name and check box; the
    // result and progress columns are named by the window's constants.
    QTableWidget* DeviceTable() { return app_->InSeveral<QTableWidget>("DeviceTable"); }
    bool SeveralUp() { return Several().isVisible() && DeviceTable()->rowCount() > 0; }
    QString Cell(int row, int column) { return DeviceTable()->item(row, column)->text(); }
    QString ResultOf(int row) { return Cell(row, gl7::ui::SeveralDevicesWindow::kResultColumn); }
    // The progress column holds a QProgressBar set as a cell widget, not a table item, so the
    // value is read from the widget.
    int ProgressOf(int row) {
        return qobject_cast<QProgressBar*>(
                   DeviceTable()->cellWidget(row, gl7::ui::SeveralDevicesWindow::kProgressColumn))
            ->value();
    }
    QString Summary() { return app_->InSeveral<QLabel>("SummaryLabel")->text(); }
    void ClickInSeveral(const char* button) { app_->InSeveral<QPushButton>(button)->click(); }
    // The flash image of `sim` (of its device at `bus`) holds the sound from 0.
    void ExpectSoundIn(const std::vector<std::uint8_t>& image) {
        // Compares the sound against whatever image is passed, from address 0. Callers hand in a
        // simulator's image or one device's image from ImageOf.
        if (const auto difference = gl7::test::FirstFlashDifference(image, app_->Sound(), 0)) {
            QFAIL(qPrintable(QString::fromStdString("image differs: " + difference->Describe())));
        }
    }

  private slots:
    // A fresh program for every case. cleanup() destroys it, which also takes its windows down
    // before the next init().
    void init() { app_ = std::make_unique<gl7::test::ProgramUnderTest>(); }
    void cleanup() { app_.reset(); }

    // The defaults: chip 1 at address 0 with the whole 262144-byte flash as capacity, bus address
    // E8h, 10417 baud, option 5 disabled, and no dialog or preview open.
    void startState() {
        QCOMPARE(Main().windowTitle(), QString(kTitle));
        QVERIFY(InMain<QRadioButton>("RadioButton1")->isChecked());
        QCOMPARE(State().StartAddress, 0u);
        QCOMPARE(State().Capacity, 262144u);
        QCOMPARE(State().BusAddress, std::uint8_t{0xE8});
        QCOMPARE(State().PortBaud, 10417);
        QCOMPARE(InMain<QComboBox>("ComboBox1")->currentText(), QString("E8h (N1)"));
        QVERIFY(!InMain<QRadioButton>("RadioButton5")->isEnabled());
        QVERIFY(Dialog().isHidden());
        QVERIFY(!Main().Preview().IsOpen());
        // The designed area, and the message's pictures under it as wide.
        QCOMPARE(InMain<QWidget>("ClientArea")->size(), QSize(392, 161));
        // Checks that the central widget is exactly as wide as the designed client area.
        QCOMPARE(Main().centralWidget()->width(), 392);
    }

    // Covers, in order: cancel with no file, a good file, a refused stereo file, cancel after a
    // good file, and an unreadable file. Each later step checks that the good file's title and
    // labels survive.
    void chooseFile() {
        // Cancelled before any file: nothing opens and nothing is reported.
        Choose(std::nullopt);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(Main().windowTitle(), QString(kTitle));
        QVERIFY(!Main().Preview().IsOpen());

        const QString good = MakeSound("Речь 1.wav", 1000);
        Choose(good);
        QCOMPARE(Main().windowTitle(), good);
        QCOMPARE(InMain<QLabel>("Label3")->text(), QString("Речь 1.wav"));
        // 1000 samples plus the 44-byte header. The duration is 1000 / 11025 ≈ 0.0907 s, shown as
        // "0,09 с", and the file fits in one chip.
        QCOMPARE(InMain<QLabel>("Label4")->text(), QString("1044 байт"));
        QCOMPARE(InMain<QLabel>("DurationLabel")->text(), QString("0,09 с, 11025 Гц"));
        QCOMPARE(InMain<QLabel>("Label5")->text(), QString("1 микросх."));
        QVERIFY(Main().Preview().IsOpen());
        QCOMPARE(State().TotalLength, 1044u);

        // Refused: the box, and everything as it was.
        const QString stereo = MakeSound("stereo.wav", 100, 2);
        QString caption, text;
        // Created before Choose() so its timer is already ticking when the refusal box starts its
        // modal loop. Choose() returns only after the box is answered, so Done() can be checked
        // right after.
        UiDriver driver;
        driver.AnswerBox(&caption, &text);
        Choose(stereo);
        QVERIFY(driver.Done());
        QCOMPARE(caption, QString("Ошибка открытия файла"));
        QCOMPARE(
            text,
            QString("Это не монофоническое звучание.\r\nКорректное воспроизведение невозможно."));
        QCOMPARE(Main().windowTitle(), good);
        QCOMPARE(InMain<QLabel>("Label3")->text(), QString("Речь 1.wav"));
        // The shared state still names the good file, not just the labels: the refusal changed
        // nothing.
        QCOMPARE(QString::fromStdString(State().SoundFileName), good);

        // Cancelled after a file: it stays, the preview is open at the start.
        Choose(std::nullopt);
        QCOMPARE(Main().windowTitle(), good);
        QVERIFY(Main().Preview().IsOpen());

        // A file that cannot be read: the standard error report.
        UiDriver errors;
        errors.AnswerBox(&caption, &text);
        // The file is named inside the test folder but never created, so opening it fails and the
        // standard error report names it and ends with a period.
        Choose(QString::fromStdString(app_->Dir().File("missing.wav")));
        QVERIFY(errors.Done());
        QCOMPARE(caption, QString(kTitle));
        QVERIFY(text.contains("missing.wav"));
        QVERIFY(text.endsWith("."));
        QCOMPARE(Main().windowTitle(), good);
    }

    void fileFromCommandLineAndAboutBox() {
        // A file named on the command line (the desktop's "open with") opens
        // as a chosen one does, refusal included.
        const QString good = MakeSound("Речь 2.wav", 1000);
        // OpenFile takes the same path as a chosen file, so the title and name label change just
        // as with Choose().
        Main().OpenFile(good);
        QCOMPARE(Main().windowTitle(), good);
        QCOMPARE(InMain<QLabel>("Label3")->text(), QString("Речь 2.wav"));
        QString caption, text;
        UiDriver refusal;
        refusal.AnswerBox(&caption, &text);
        Main().OpenFile(MakeSound("stereo.wav", 100, 2));
        QVERIFY(refusal.Done());
        QCOMPARE(caption, QString("Ошибка открытия файла"));
        QCOMPARE(Main().windowTitle(), good);

        // "Справка" -> "О программе..." names the version --version prints.
        UiDriver about;
        about.AnswerBox(&caption, &text);
        app_->MenuItem("AboutAction")->trigger();
        QVERIFY(about.Done());
        QCOMPARE(caption, QString("О программе"));
        // The string literal joins GL7_VERSION at compile time, so the box must name the same
        // version the build defines.
        QVERIFY2(text.contains("gl7writer " GL7_VERSION), qPrintable(text));
    }

    void chipAndBus() {
        // Chip n starts at (n - 1) * 0x10000. From chip 4 only 0x40000 - 0x30000 = 0x10000 bytes
        // remain, which becomes the capacity.
        InMain<QRadioButton>("RadioButton4")->click();
        QCOMPARE(State().StartAddress, 0x30000u);
        QCOMPARE(State().Capacity, 0x10000u);
        InMain<QRadioButton>("RadioButton3")->click();
        QCOMPARE(State().StartAddress, 0x20000u);
        // A click on the marked option runs nothing.
        State().Capacity = 5;
        InMain<QRadioButton>("RadioButton3")->click();
        QCOMPARE(State().Capacity, 5u);
        // Option 5 is disabled (startState checks it), so the click does nothing and the start
        // stays at chip 3's 0x20000.
        InMain<QRadioButton>("RadioButton5")->click();
        QCOMPARE(State().StartAddress, 0x20000u);

        // The bus address follows the combo box text both ways: "E9h (N2)" gives 0xE9 and back.
        Select(InMain<QComboBox>("ComboBox1"), "E9h (N2)");
        QCOMPARE(State().BusAddress, std::uint8_t{0xE9});
        Select(InMain<QComboBox>("ComboBox1"), "E8h (N1)");
        QCOMPARE(State().BusAddress, std::uint8_t{0xE8});
    }

    void writeCommandRefusalAndQuestion() {
        QString caption, text;
        UiDriver none;
        none.AnswerBox(&caption, &text);
        // With no file chosen the write command only explains itself; the dialog never opens.
        MenuItem("N3")->trigger();
        QVERIFY(none.Done());
        QCOMPARE(caption, QString("Не выбран файл"));
        QCOMPARE(text, QString("Звуковой файл не выбран или выбран неправильно."));
        QVERIFY(Dialog().isHidden());

        // From chip 4: exactly the capacity opens the dialog at once.
        InMain<QRadioButton>("RadioButton4")->click();
        // 65536 - 44 samples make 65536 bytes, chip 4's whole capacity, so the command must open
        // the dialog with no length question.
        Choose(MakeSound("fits.wav", 65536 - 44));
        QCOMPARE(State().TotalLength, 65536u);
        bool questionSeen = false;
        UiDriver fits;
        // The first step records whether the first modal window to come up was a message box. The
        // second presses "Выйти" once the dialog is up and idle, which ends the command.
        fits.When(
                "dialog or question",
                [this] { return QApplication::activeModalWidget() != nullptr; },
                [this, &questionSeen] {
                    questionSeen =
                        qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
                })
            .When(
                "dialog up", [this] { return Dialog().isVisible() && !Dialog().RunInProgress(); },
                [this] { InDialog<QPushButton>("Button2")->click(); });
        MenuItem("N4")->trigger();
        QVERIFY(fits.Done());
        QVERIFY(!questionSeen);
        QVERIFY(Dialog().isHidden());

        // One byte more: the question with both numbers and what fits, its
        // buttons saying what they do, "Отмена" the default; Enter answers
        // it, and ends the command. The main window has warned already.
        QVERIFY(!InMain<QLabel>("FitWarning")->isVisible());
        // One byte over chip 4's 65536. What fits (65492 samples) and the whole file (65493
        // samples) both round to 5,94 s at 11025 Hz, hence the same figure twice in the question.
        Choose(MakeSound("long.wav", 65537 - 44));
        const QString fitText =
            "С микросхемы 4 войдут первые 5,94 с звучания из 5,94 с: запись остановится у конца "
            "Flash, остальное записано не будет. Целиком файл войдет, если начать с микросхемы "
            "1, 2 или 3.";
        // The warning is already shown on choosing the file, before any write command, with the
        // same text the question later gives as its details.
        QVERIFY(InMain<QLabel>("FitWarning")->isVisible());
        QCOMPARE(InMain<QLabel>("FitWarning")->text(), fitText);
        QString details;
        QStringList buttons;
        bool cancelIsDefault = false;
        UiDriver longer;
        longer.When(
            "length question",
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                text = box->text();
                details = box->informativeText();
                for (QAbstractButton* button : box->buttons()) {
                    buttons << button->text();
                }
                cancelIsDefault = box->defaultButton() != nullptr &&
                                  box->defaultButton()->objectName() == "CancelWrite";
                // Enter presses the default button, "Отмена", so the command ends without opening
                // the dialog, as the check after it confirms.
                QTest::keyClick(box, Qt::Key_Return);
            });
        MenuItem("N4")->trigger();
        QVERIFY(longer.Done());
        QCOMPARE(text, QString("Длина звукового файла (65537) превышает допустимую (65536) и не "
                               "войдет в микросхемы."));
        QCOMPARE(details, fitText);
        // The order of buttons() follows the box's layout, so the captions are sorted before the
        // comparison.
        buttons.sort();
        QCOMPARE(buttons, QStringList({"Записать первые 5,94 с", "Отмена"}));
        QVERIFY(cancelIsDefault);
        QVERIFY(Dialog().isHidden());
        // The warning follows the chip: from chip 1 the file fits.
        InMain<QRadioButton>("RadioButton1")->click();
        // Chip 1 offers the whole flash, so the same file now fits and the warning hides.
        QVERIFY(!InMain<QLabel>("FitWarning")->isVisible());
    }

    void dialogOpeningAndPorts() {
        // Each pseudo-terminal is linked into the test folder under a port name, which is where
        // the port list is read from.
        gl7::test::Pty com3, com12;
        std::filesystem::create_symlink(com3.DevicePath(), app_->Dir().File("COM3"));
        std::filesystem::create_symlink(com12.DevicePath(), app_->Dir().File("COM12"));
        Choose(MakeSound("s.wav", 300));

        UiDriver driver;
        driver.When(
            "autonomous dialog",
            [this] {
                // Waits for both ports, so the list's order and tooltips are checked complete.
                return Dialog().isVisible() && InDialog<QComboBox>("ComboBox1")->count() == 2;
            },
            [this] {
                auto& f = Dialog();
                QCOMPARE(f.windowTitle(), QString("Программатор (ЛБ-5)"));
                // COM3 before COM12 is numeric order; plain string order would put "COM12" first.
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->itemText(0), QString("COM3"));
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->itemText(1), QString("COM12"));
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->itemData(0, Qt::ToolTipRole).toString(),
                         QString::fromStdString(app_->Dir().File("COM3")));
                // No port is preselected, since none has been used yet.
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->currentIndex(), -1);
                QCOMPARE(InDialog<QPushButton>("Button1")->text(), QString("Записать"));
                QCOMPARE(f.focusWidget(), InDialog<QPushButton>("Button1"));
                QCOMPARE(InDialog<QLabel>("Label2")->text(), QString("Выберите COM-порт"));
                QCOMPARE(InDialog<QProgressBar>("ProgressBar1")->value(), 0);
                QCOMPARE(InDialog<QProgressBar>("ProgressBar1")->toolTip(),
                         QString("Выполнено 0 %"));
                QVERIFY(InDialog<QComboBox>("ComboBox2")->isVisible());
                QVERIFY(InDialog<QComboBox>("ComboBox2")->isEnabled());
                QVERIFY(InDialog<QLabel>("BusAddressLabel")->isHidden());
                QVERIFY(!Main().Preview().IsOpen());  // closed while the dialog is open
                // "Записать" with nothing chosen: the dialog stays.
                InDialog<QPushButton>("Button1")->click();
                QCOMPARE(InDialog<QLabel>("Label2")->text(),
                         QString("Сначала выберите COM-порт..."));
                QVERIFY(f.isVisible());
                QVERIFY(f.LastSession() == nullptr);
                Select(InDialog<QComboBox>("ComboBox1"), "COM3");
                Select(InDialog<QComboBox>("ComboBox1"), "COM12");
                // In source form; the title itself reads \\.\COM12, which names the last port
                // chosen.
                QCOMPARE(f.windowTitle(), QString("Программатор (ЛБ-5) \\\\.\\COM12"));
                QCOMPARE(InDialog<QLabel>("Label2")->text(), QString("Подключите ГЛ-7М.."));
                Select(InDialog<QComboBox>("ComboBox2"), "500000");
                QCOMPARE(State().RequestedBaud, 500000);
                InDialog<QPushButton>("Button2")->setFocus();
                QTest::keyClick(InDialog<QPushButton>("Button2"),
                                Qt::Key_Return);  // Enter on the focused "Выйти"
            });
        // The command shows the dialog modally and returns only once it has closed, which is why
        // the driver is already done here.
        MenuItem("N4")->trigger();
        QVERIFY(driver.Done());
        QVERIFY(Dialog().isHidden());
        QVERIFY(Main().Preview().IsOpen());

        UiDriver rs485;
        // Two openings in bus mode: the first left with Esc, the second with the title bar's close
        // button. Each returns from its own N3 trigger.
        rs485
            .When(
                "bus dialog",
                [this] {
                    return Dialog().isVisible() && InDialog<QComboBox>("ComboBox1")->count() == 2;
                },
                [this] {
                    // The autonomous write's port is not offered on the bus:
                    // each mode keeps its own.
                    QCOMPARE(Dialog().windowTitle(), QString("Программатор (RS485)"));
                    QCOMPARE(InDialog<QComboBox>("ComboBox1")->currentIndex(), -1);
                    QCOMPARE(InDialog<QLabel>("Label2")->text(), QString("Выберите COM-порт"));
                    QVERIFY(InDialog<QComboBox>("ComboBox2")->isHidden());
                    QCOMPARE(InDialog<QComboBox>("ComboBox2")->currentText(), QString("500000"));
                    // The address the blocks will go to, where the speed list would be.
                    QVERIFY(InDialog<QLabel>("BusAddressLabel")->isVisible());
                    QCOMPARE(InDialog<QLabel>("BusAddressLabel")->text(), QString("Адрес E8h"));
                    QTest::keyClick(&Dialog(), Qt::Key_Escape);  // Esc is "Выйти"
                })
            .When(
                "bus dialog again",
                [this] {
                    return Dialog().isVisible() && InDialog<QComboBox>("ComboBox1")->count() == 2;
                },
                [this] {
                    Dialog().close();  // the title bar's close button
                });
        MenuItem("N3")->trigger();
        // Checked between the two triggers: closing by Esc leaves the dialog hidden before the
        // second command starts.
        QVERIFY(Dialog().isHidden());
        MenuItem("N3")->trigger();
        QVERIFY(rs485.Done());
        QVERIFY(Dialog().isHidden());
        // The bus dialogs hide the speed list but keep its value, so the autonomous write's chosen
        // 500000 is still the requested speed.
        QCOMPARE(State().RequestedBaud, 500000);
    }

    void wholeWriteInBothModesAndTheirOutcome() {
        // The same write runs once autonomous and once on the bus. A new simulator is made each
        // time and the same w.wav is chosen again.
        for (const bool bus : {false, true}) {
            auto sim = std::make_unique<gl7::test::SimProcess>(
                DirPath(), "COM1",
                bus ? std::vector<std::string>{"--mode", "rs485"} : std::vector<std::string>{});
            // Chip 2, so the image is checked from 0x10000.
            InMain<QRadioButton>("RadioButton2")->click();
            Choose(MakeSound("w.wav", 400));
            UiDriver driver;
            StartOn(driver, "COM1");
            MenuItem(bus ? "N3" : "N4")->trigger();
            QVERIFY2(driver.Done(), driver.Pending().c_str());
            QVERIFY(Dialog().isHidden());
            QCOMPARE(InDialog<QLabel>("Label2")->text(), QString("Завершено"));
            QVERIFY(!Session().Busy);
            QCOMPARE(Session().PortHandle, gl7::kNoPort);
            QCOMPARE(Session().RetryLimit, 10);
            QVERIFY(Main().Preview().IsOpen());
            // 400 samples make 444 bytes, which need 4 blocks of 128 (three full and one of 60).
            // The mode part of the outcome differs between the two passes.
            QVERIFY2(QRegularExpression(
                         QString("^Записано: 444 байта, 4 блока за \\d+ с\\. Файл «w\\.wav», "
                                 "COM1, %1, микросхема 2, 10417 бод\\.$")
                             .arg(bus ? "RS-485 E8h" : "ЛБ-5"))
                         .match(Outcome())
                         .hasMatch(),
                     qPrintable(Outcome()));
            // The simulator is stopped before its image is read, as in every case here.
            sim->Stop();
            ExpectImage(*sim, 0x10000);
        }

        // One line per run in the history, with its fields; the menu shows it.
        const QStringList lines = HistoryLines();
        QCOMPARE(lines.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QStringList fields = lines[i].split('\t');
            QCOMPARE(fields.size(), 7);
            QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                        .match(fields[0])
                        .hasMatch());
            QCOMPARE(fields[1], QString::fromStdString(app_->Dir().File("w.wav")));
            QCOMPARE(fields[2], QString("COM1"));
            QCOMPARE(fields[3], QString(i == 0 ? "ЛБ-5" : "RS-485 E8h"));
            QCOMPARE(fields[4], QString("микросхема 2"));
            QCOMPARE(fields[5], QString("10417 бод"));
            QVERIFY2(fields[6].startsWith("записано: 444 байта, 4 блока за "),
                     qPrintable(fields[6]));
        }
        // The journal: a table with headings, the newest run first, the
        // file by its name with the whole path in its tooltip.
        QStringList headings;
        QList<QStringList> rows;
        QString fileTip;
        UiDriver history;
        history.When(
            "history shown",
            [] {
                return QApplication::activeModalWidget() != nullptr &&
                       QApplication::activeModalWidget()->objectName() == "HistoryDialog";
            },
            [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                auto* table = gl7::test::Child<QTableWidget>(dialog, "HistoryTable");
                for (int c = 0; c < table->columnCount(); ++c) {
                    headings << table->horizontalHeaderItem(c)->text();
                }
                for (int r = 0; r < table->rowCount(); ++r) {
                    QStringList row;
                    for (int c = 0; c < table->columnCount(); ++c) {
                        row << table->item(r, c)->text();
                    }
                    rows << row;
                }
                // The first row's file cell carries the whole path as its tooltip.
                fileTip = table->item(0, 1)->toolTip();
                dialog->close();
            });
        MenuItem("HistoryAction")->trigger();
        QVERIFY(history.Done());
        QCOMPARE(headings, QStringList({"Время", "Файл", "Порт", "Режим", "Микросхема", "Скорость",
                                        "Результат"}));
        QCOMPARE(rows.size(), 2);
        for (int r = 0; r < 2; ++r) {
            QStringList fields = lines[1 - r].split('\t');
            fields[1] = "w.wav";
            QCOMPARE(rows[r], fields);
        }
        QCOMPARE(fileTip, QString::fromStdString(app_->Dir().File("w.wav")));
    }

    // The simulator is started silent, so the program never gets past waiting for the controller.
    void cancelWhileWaitingForTheController() {
        // The device never answers: after two quiet seconds the status says
        // for how long it has been silent.
        gl7::test::SimProcess sim(DirPath(), "COM1", {"--start", "silent"});
        Choose(MakeSound("c.wav", 400));
        QString hint;
        UiDriver driver;
        StartOn(driver, "COM1");
        driver
            .When(
                "run waiting",
                [this] {
                    // The status names the opened port in its Windows form (\\.\COM1) while the
                    // run waits for the first answer.
                    return Dialog().RunInProgress() &&
                           InDialog<QLabel>("Label2")->text() == "Открыт порт: \\\\.\\COM1";
                },
                [this] {
                    // A second "Записать" changes nothing.
                    InDialog<QPushButton>("Button1")->click();
                    QVERIFY(Dialog().isVisible());
                    QVERIFY(Session().Busy);
                })
            .When(
                "silence shown",
                [this] {
                    return InDialog<QLabel>("Label2")->text().startsWith(
                        "Нет ответа от устройства");
                },
                [this, &hint] {
                    hint = InDialog<QLabel>("Label2")->text();
                    Dialog().close();  // the title bar's close button cancels like "Выйти"
                });
        MenuItem("N4")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        // The first hint: at the third second (a later one only if this
        // machine was too busy to show the third).
        QVERIFY2(SilentSeconds(hint, "") >= 3 && SilentSeconds(hint, "") <= 4, qPrintable(hint));
        QVERIFY(Dialog().isHidden());
        QVERIFY(!Session().Busy);
        // Nothing was written: the session's current address never left the start.
        QCOMPARE(Session().CurrentAddress, Session().StartAddress);
        QCOMPARE(Outcome(), QString("Отменено до первого блока; устройство не входило в режим "
                                    "программирования. Файл «c.wav», COM1, ЛБ-5, микросхема 1, "
                                    "10417 бод."));
        sim.Stop();
        const auto image = sim.Image();
        // The whole flash still reads 0xFF, so the cancelled run wrote nothing.
        QVERIFY(std::all_of(image.begin(), image.end(), [](auto b) { return b == 0xFF; }));
    }

    // The program writes to its default address E8h while the only device listens at E9h, so no
    // frame is answered.
    void silentBusDeviceNamesTheAddress() {
        // A device at E9h never answers frames for E8h.
        gl7::test::SimProcess sim(DirPath(), "COM1", {"--mode", "rs485", "--bus", "E9"});
        Choose(MakeSound("b.wav", 400));
        QString hint;
        UiDriver driver;
        StartOn(driver, "COM1");
        driver.When(
            "silence shown", [this] { return SilenceShown(); },
            [this, &hint] {
                hint = InDialog<QLabel>("Label2")->text();
                InDialog<QPushButton>("Button2")->click();
            });
        MenuItem("N3")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        // On the bus the silence hint names the address being written to, after the seconds.
        QVERIFY2(
            SilentSeconds(hint, " (адрес E8h)") >= 3 && SilentSeconds(hint, " (адрес E8h)") <= 4,
            qPrintable(hint));
        QVERIFY2(Outcome().startsWith("Отменено до первого блока. Файл «b.wav», COM1, RS-485 E8h"),
                 qPrintable(Outcome()));
    }

    void cancelDuringAWrite() {
        // Slow enough to be caught writing.
        gl7::test::SimProcess sim(DirPath(), "COM1", {"--write-time", "20"});
        // 128 * 40 - 44 samples make exactly 5120 bytes, 40 blocks of 128.
        Choose(MakeSound("m.wav", 128 * 40 - 44));
        bool portListWasEnabled = true;
        bool writeWasEnabled = true;
        QString figures;
        UiDriver driver;
        StartOn(driver, "COM1");
        // At least 10 % of 40 blocks, that is four confirmed, before the state of the controls is
        // read and the run cancelled.
        driver.When(
            "writing", [this] { return InDialog<QProgressBar>("ProgressBar1")->value() >= 10; },
            [this, &portListWasEnabled, &writeWasEnabled, &figures] {
                // The run holds its port: no other can be chosen, and no
                // other write started.
                portListWasEnabled = InDialog<QComboBox>("ComboBox1")->isEnabled();
                writeWasEnabled = InDialog<QPushButton>("Button1")->isEnabled();
                figures = InDialog<QLabel>("ProgressDetails")->text();
                // The operator moved to "Выйти" and pressed Enter.
                InDialog<QPushButton>("Button2")->setFocus();
                QTest::keyClick(InDialog<QPushButton>("Button2"), Qt::Key_Return);
            });
        MenuItem("N4")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QVERIFY(!portListWasEnabled);
        QVERIFY(!writeWasEnabled);
        // Block n of N, the bytes, the pace and the time left, as the run goes.
        QVERIFY2(QRegularExpression("^Блок ([2-9]|[1-3]\\d) из 40, записано: \\d+ байт(а|)\n"
                                    "\\d+ байт/с, осталось (\\d+ мин )?\\d+ с$")
                     .match(figures)
                     .hasMatch(),
                 qPrintable(figures));
        // A cancelled run sends exit frames until the controller is heard
        // idle, and says so.
        const QRegularExpressionMatch cancelled =
            QRegularExpression(
                "^Отменено на блоке (\\d+) из 40, записано: (\\d+) байт(а?); устройство вышло из "
                "режима программирования\\. Файл «m\\.wav», COM1, ЛБ-5, "
                "микросхема 1, 10417 бод\\.$")
                .match(Outcome());
        QVERIFY2(cancelled.hasMatch(), qPrintable(Outcome()));
        // The cancelled block is the one in progress, so (block - 1) * 128 bytes were written;
        // block 7 would give 768. Four confirmed blocks make the block at least 5.
        const int block = cancelled.captured(1).toInt();
        QVERIFY(block > 4 && block < 40);
        QCOMPARE(cancelled.captured(2).toInt(), (block - 1) * 128);
        // The byte count and its ending must be what CountText builds for that number, so the
        // outcome uses the shared plural rule.
        QCOMPARE(
            cancelled.captured(2) + " байт" + cancelled.captured(3),
            QString::fromStdString(gl7::CountText(std::uint64_t(block - 1) * 128, gl7::kBytes)));

        // Open again: "Записать" has the focus, the port list takes a choice.
        UiDriver again;
        again.When(
            "dialog again", [this] { return DialogUp(); },
            [this] {
                QCOMPARE(Dialog().focusWidget(), InDialog<QPushButton>("Button1"));
                QVERIFY(InDialog<QPushButton>("Button1")->isEnabled());
                QVERIFY(InDialog<QComboBox>("ComboBox1")->isEnabled());
                QTest::keyClick(&Dialog(), Qt::Key_Escape);
            });
        MenuItem("N4")->trigger();
        QVERIFY(again.Done());
    }

    void silentDeviceHintAndGivingUp() {
        // The controller answers two blocks, then nothing.
        gl7::test::SimProcess sim(DirPath(), "COM1", {"--silent-after", "2"});
        Choose(MakeSound("g.wav", 128 * 10 - 44));
        QString hint;
        QString check;
        bool offeredEarly = true;
        UiDriver driver;
        StartOn(driver, "COM1");
        driver.When(
            "silence shown", [this] { return SilenceShown(); },
            [&, this] {
                hint = InDialog<QLabel>("Label2")->text();
                check = InDialog<QLabel>("ProgressDetails")->text();
                auto* giveUp = InDialog<QPushButton>("GiveUpButton");
                // Read before the forced minute: giving up must not be offered at the first hint.
                offeredEarly = giveUp->isVisible();
                // A minute of silence: giving up is offered, and it cancels.
                Dialog().DeviceSilent(61);
                QVERIFY(giveUp->isVisible());
                giveUp->click();
            });
        MenuItem("N4")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        // The block waited for and the progress stay beside the hint, with
        // what to look at.
        QVERIFY2(QRegularExpression("^Нет ответа от устройства [34] с, блок 3 из 10, 10 %$")
                     .match(hint)
                     .hasMatch(),
                 qPrintable(hint));
        // The details line holds the same text WhatToCheckText builds for this port, autonomous
        // mode and address E8h.
        QCOMPARE(check, QString::fromStdString(gl7::WhatToCheckText("COM1", false, 0xE8)));
        QVERIFY(!offeredEarly);
        QVERIFY2(Outcome().startsWith("Отменено на блоке 3 из 10, записано: 256 байт;"),
                 qPrintable(Outcome()));
        QVERIFY(!Session().Busy);
    }

    void resendsAreShown() {
        // The answer to the second block is wrong: it goes again.
        gl7::test::SimProcess sim(DirPath(), "COM1", {"--wrong-answer", "2", "--write-time", "30"});
        // 128 * 8 - 44 samples make 1024 bytes, 8 blocks.
        Choose(MakeSound("r.wav", 128 * 8 - 44));
        QString figures;
        UiDriver driver;
        StartOn(driver, "COM1");
        driver.When(
            "past the resent block",
            [this] { return InDialog<QLabel>("ProgressDetails")->text().contains("повторов: "); },
            [&, this] { figures = InDialog<QLabel>("ProgressDetails")->text(); });
        MenuItem("N4")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QVERIFY2(figures.endsWith(", повторов: 1"), qPrintable(figures));
        QVERIFY2(QRegularExpression("^Записано: 1024 байта, 8 блоков за \\d+ с, повторов: 1\\. "
                                    "Файл «r\\.wav»")
                     .match(Outcome())
                     .hasMatch(),
                 qPrintable(Outcome()));
        sim.Stop();
        ExpectImage(sim, 0);
    }

    void refusedSpeedShowsInTheList() {
        // The simulator refuses any change of speed and skips its write pauses.
        gl7::test::SimProcess sim(DirPath(), "COM1", {"--speed", "refuse", "--no-pace"});
        Choose(MakeSound("r.wav", 400));
        QString caption, listDuringBox;
        UiDriver driver;
        driver.When(
            "dialog up", [this] { return DialogUp(); },
            [this] {
                Select(InDialog<QComboBox>("ComboBox2"), "62500");
                Select(InDialog<QComboBox>("ComboBox1"), "COM1");
                InDialog<QPushButton>("Button1")->click();
            });
        driver.When(
            "refusal box",
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [this, &caption, &listDuringBox] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                caption = box->windowTitle();
                // Read while the refusal box is up: the list is already back at 10417, the speed
                // the run goes on with.
                listDuringBox = InDialog<QComboBox>("ComboBox2")->currentText();
                box->button(QMessageBox::Ok)->click();
            });
        MenuItem("N4")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QCOMPARE(caption, QString("Неподдерживаемая скорость"));
        QCOMPARE(listDuringBox, QString("10417"));
        // The run still completes, at 10417 baud, after the refusal.
        QVERIFY2(Outcome().startsWith("Записано: 444 байта") && Outcome().endsWith(", 10417 бод."),
                 qPrintable(Outcome()));

        // The next opening shows the speed the next run will use.
        UiDriver again;
        again.When(
            "dialog again", [this] { return DialogUp(); },
            [this] {
                QCOMPARE(InDialog<QComboBox>("ComboBox2")->currentText(), QString("10417"));
                QTest::keyClick(&Dialog(), Qt::Key_Escape);
            });
        MenuItem("N4")->trigger();
        QVERIFY(again.Done());
    }

    void cutShortAtTheEndOfTheFlash() {
        gl7::test::SimProcess sim(DirPath(), "COM1", {"--no-pace"});
        InMain<QRadioButton>("RadioButton4")->click();
        // 65536 + 300 bytes need 515 blocks of 128 (the last one partial), while chip 4's 65536
        // bytes hold 512.
        Choose(MakeSound("long.wav", 65536 + 300 - 44));  // 515 blocks, 512 fit
        UiDriver driver;
        // Queued before StartOn because the length question comes before the dialog. Choosing
        // "WriteFirstPart" lets the command go on to the dialog.
        driver.When(
            "length question",
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [] {
                gl7::test::Child<QPushButton>(QApplication::activeModalWidget(), "WriteFirstPart")
                    ->click();
            });
        StartOn(driver, "COM1");
        MenuItem("N4")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QVERIFY2(Outcome().startsWith("Обрезано у конца Flash, записано: 65536 байт, 512 блоков "
                                      "из 515 за "),
                 qPrintable(Outcome()));
        QVERIFY2(Outcome().contains("; остальное не поместилось") &&
                     Outcome().endsWith(". Файл «long.wav», COM1, ЛБ-5, микросхема 4, 10417 бод."),
                 qPrintable(Outcome()));
        sim.Stop();
        // No block went at or past the end of the flash (a block may have
        // been sent again after a late answer).
        std::set<std::uint32_t> addresses;
        for (const nlohmann::json& entry : sim.LogEntries()) {
            if (entry.value("kind", "") != "block") {
                continue;
            }
            const QStringList bytes = QString::fromStdString(entry.value("bytes", "")).split(' ');
            std::uint32_t address = 0;
            // Bytes 3 to 6 of a block frame hold its address with the lowest byte first. For
            // example "80 FF 03 00" gives 0x3FF80.
            for (int i = 3; i >= 0; --i) {
                address = address * 256 + bytes[3 + i].toUInt(nullptr, 16);
            }
            addresses.insert(address);
        }
        // The set drops resent blocks, so 512 distinct addresses with the highest at 0x40000 - 128
        // means nothing went past the flash.
        QCOMPARE(addresses.size(), std::size_t{512});
        QCOMPARE(*addresses.rbegin(), 0x40000u - 128);
        const auto image = sim.Image();
        const auto& sound = app_->Sound();
        // The flash from chip 4 to its end matches the first 65536 bytes of the sound.
        QVERIFY(std::equal(image.begin() + 0x30000, image.end(), sound.begin()));
    }

    void closeDuringARunCancelsIt() {
        gl7::test::SimProcess sim(DirPath(), "COM1", {"--mode", "rs485"});
        // 600 samples make 644 bytes, 6 blocks.
        Choose(MakeSound("t.wav", 600));
        UiDriver driver;
        StartOn(driver, "COM1");
        driver.When(
            "writing", [this] { return InDialog<QProgressBar>("ProgressBar1")->value() > 0; },
            [this] {
                // Closing cancels the run; the click right after must not start another run.
                Dialog().close();
                InDialog<QPushButton>("Button1")->click();  // ignored
            });
        MenuItem("N3")->trigger();
        QVERIFY(driver.Done());
        QVERIFY(Dialog().isHidden());
        QVERIFY2(Outcome().startsWith("Отменено на блоке "), qPrintable(Outcome()));
        sim.Stop();
        // Fewer than the file's 6 blocks: the run stopped early and no second run sent any.
        QVERIFY(sim.CountFrames("block") < 6);  // cancelled, and no second run started
    }

    void vanishedPortIsReported() {
        auto sim = std::make_unique<gl7::test::SimProcess>(
            DirPath(), "COM1", std::vector<std::string>{"--mode", "rs485"});
        Choose(MakeSound("v.wav", 300));
        QString caption, text;
        QStringList statuses;
        UiDriver driver;
        // The simulator is destroyed after the port is chosen but before "Записать". The lambda
        // holds `sim` by reference, so reset() ends the device the port list still shows.
        driver.When(
            "dialog up", [this] { return DialogUp(); },
            [this, &sim] {
                Select(InDialog<QComboBox>("ComboBox1"), "COM1");
                sim.reset();  // the adapter is pulled out
                InDialog<QPushButton>("Button1")->click();
            });
        // The run got as far as its writing status before the error box came up; the step records
        // that.
        driver.When(
            "status", [this] { return InDialog<QLabel>("Label2")->text() == "Запись во Flash..."; },
            [&statuses, this] { statuses << InDialog<QLabel>("Label2")->text(); });
        driver.AnswerBox(&caption, &text);
        MenuItem("N3")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QCOMPARE(caption, QString(kTitle));
        // The run's own error, and why the port did not open under it.
        QCOMPARE(text,
                 "Ошибка записи в WriteBlock. Потерян Com порт.\r\nПорт не найден: нет "
                 "устройства " +
                     QString::fromStdString(app_->Dir().File("COM1")) + ".");
        QVERIFY(Dialog().isHidden());
        QVERIFY(!Session().Busy);
        QCOMPARE(Session().PortHandle, gl7::kNoPort);
        QVERIFY2(Outcome().startsWith("Ошибка «Ошибка записи в WriteBlock. Потерян Com порт. Порт "
                                      "не найден"),
                 qPrintable(Outcome()));
        // 300 samples make 344 bytes, 3 blocks, none of which was written.
        QVERIFY(
            Outcome().endsWith("», записано: 0 блоков из 3. Файл «v.wav», COM1, RS-485 E8h, "
                               "микросхема 1, 10417 бод."));
        // A failed run is still recorded, once.
        QCOMPARE(HistoryLines().size(), 1);
    }

    void severalPortsAtOnceOneFailing() {
        // A fast device, a slow one, and one that vanishes after two blocks.
        gl7::test::SimProcess fast(DirPath(), "COM1", {});
        gl7::test::SimProcess slow(DirPath(), "COM2", {"--write-time", "150"});
        gl7::test::SimProcess vanishing(DirPath(), "COM3", {"--vanish-after", "2"});
        // 3000 samples make 3044 bytes, which need 24 blocks of 128.
        Choose(MakeSound("s.wav", 3000));  // 24 blocks
        QStringList devices;
        bool slowStillWriting = false;
        UiDriver driver;
        driver
            .When(
                "window up", [this] { return SeveralUp(); },
                [this, &devices] {
                    QVERIFY(app_->InSeveral<QRadioButton>("AutonomousMode")->isChecked());
                    for (int row = 0; row < DeviceTable()->rowCount(); ++row) {
                        devices << Cell(row, 0);
                        QCOMPARE(DeviceTable()->item(row, 0)->checkState(), Qt::Checked);
                    }
                    Select(app_->InSeveral<QComboBox>("SpeedList"), "500000");
                    ClickInSeveral("WriteAll");
                    QVERIFY(Several().Writing());
                    QVERIFY(!app_->InSeveral<QPushButton>("WriteAll")->isEnabled());
                })
            .When(
                "fast device done", [this] { return !ResultOf(0).isEmpty(); },
                [this, &slowStillWriting] {
                    // Taken the moment the fast device has a result: the slow one must still be
                    // running, which shows the ports are written side by side.
                    slowStillWriting = ResultOf(1).isEmpty() && ProgressOf(1) < 100;
                })
            .When(
                "every device over", [this] { return !Several().Writing(); },
                [this] { ClickInSeveral("CloseButton"); });
        MenuItem("WriteSeveralAction")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QCOMPARE(devices, QStringList({"COM1", "COM2", "COM3"}));
        QVERIFY(slowStillWriting);
        QVERIFY(Several().isHidden());
        QVERIFY(Main().Preview().IsOpen());
        // Rows 0 and 1 are COM1 and COM2, the devices that kept their port.
        for (const int row : {0, 1}) {
            QVERIFY2(ResultOf(row).startsWith("Записано: 3044 байта, 24 блока за "),
                     qPrintable(ResultOf(row)));
        }
        QVERIFY2(ResultOf(2).startsWith("Ошибка «") && ResultOf(2).contains("из 24"),
                 qPrintable(ResultOf(2)));
        QCOMPARE(Summary(), QString("Готово: 2, обрезано: 0, отменено: 0, с ошибкой: 1"));
        fast.Stop();
        slow.Stop();
        ExpectSoundIn(fast.Image());
        ExpectSoundIn(slow.Image());
        // Each device a line of the history, as a single write.
        QStringList ports;
        // The rows are matched by port rather than position, since the order of the lines is not
        // checked.
        for (const QString& line : HistoryLines()) {
            const QStringList fields = line.split('\t');
            QCOMPARE(fields.size(), 7);
            ports << fields[2];
            QCOMPARE(fields[3], QString("ЛБ-5"));
            if (fields[2] != "COM3") {
                QCOMPARE(fields[5], QString("500000 бод"));
                QVERIFY(fields[6].startsWith("записано: 3044 байта"));
            }
        }
        ports.sort();
        QCOMPARE(ports, QStringList({"COM1", "COM2", "COM3"}));
    }

    void stopAllAndClosingWhileWriting() {
        gl7::test::SimProcess one(DirPath(), "COM1", {"--write-time", "100"});
        gl7::test::SimProcess two(DirPath(), "COM2", {"--write-time", "100"});
        Choose(MakeSound("m.wav", 128 * 40 - 44));
        // Both devices at 10 % or more, that is four of 40 blocks each, before stopping.
        const auto bothWriting = [this] { return ProgressOf(0) >= 10 && ProgressOf(1) >= 10; };
        QStringList stopped;
        QString question;
        UiDriver driver;
        // Steps: write both, stop both, record their results, write again, close the window while
        // writing, then answer its question with Yes.
        driver
            .When(
                "window up", [this] { return SeveralUp(); }, [this] { ClickInSeveral("WriteAll"); })
            .When("both writing", bothWriting, [this] { ClickInSeveral("StopAll"); })
            .When(
                "both stopped", [this] { return !Several().Writing(); },
                [this, &stopped] {
                    stopped << ResultOf(0) << ResultOf(1);
                    ClickInSeveral("WriteAll");
                })
            .When("both writing again", bothWriting, [this] { Several().close(); })
            .When(
                "asked to stop",
                [] {
                    QWidget* up = QApplication::activeModalWidget();
                    return up != nullptr && up->objectName() == "StopAllQuestion";
                },
                [&question] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    question = box->text();
                    box->button(QMessageBox::Yes)->click();
                });
        MenuItem("WriteSeveralAction")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QCOMPARE(question, QString("Идет запись на устройства. Остановить запись на всех "
                                   "устройствах и закрыть окно?"));
        // Closed once every device was left, as a single cancel leaves it.
        QVERIFY(Several().isHidden());
        QVERIFY(!Several().Writing());
        // Results of the second, closed run are added to those of the stopped one, and all four
        // must be ordinary cancellations.
        stopped << ResultOf(0) << ResultOf(1);
        const QRegularExpression cancelled(
            "^Отменено на блоке \\d+ из 40, записано: \\d+ байт(а?); устройство вышло из режима "
            "программирования$");
        for (const QString& result : stopped) {
            QVERIFY2(cancelled.match(result).hasMatch(), qPrintable(result));
        }
        // Two runs of two devices each make four history lines.
        QCOMPARE(HistoryLines().size(), 4);
        one.Stop();
        // The first device never received all 40 blocks.
        QVERIFY(one.CountFrames("block") < 40);
    }

    void busAddressesInTurnOnOnePort() {
        // One simulated port serving two bus addresses.
        gl7::test::SimProcess sim(DirPath(), "COM1", {"--mode", "rs485", "--bus", "E8,E9"});
        Choose(MakeSound("b.wav", 1000));
        QStringList devices;
        UiDriver driver;
        driver
            .When(
                "window up", [this] { return SeveralUp(); },
                [this, &devices] {
                    // Bus mode writes at the port's speed, so the speed list is hidden.
                    app_->InSeveral<QRadioButton>("BusMode")->click();
                    QVERIFY(!app_->InSeveral<QComboBox>("SpeedList")->isVisible());
                    for (int row = 0; row < DeviceTable()->rowCount(); ++row) {
                        devices << Cell(row, 0);
                    }
                    // The main window's address is checked; the operator adds E9h.
                    QCOMPARE(DeviceTable()->item(0, 0)->checkState(), Qt::Checked);
                    QCOMPARE(DeviceTable()->item(1, 0)->checkState(), Qt::Unchecked);
                    DeviceTable()->item(1, 0)->setCheckState(Qt::Checked);
                    ClickInSeveral("WriteAll");
                })
            .When(
                "both over", [this] { return !Several().Writing(); },
                [this] { ClickInSeveral("CloseButton"); });
        MenuItem("WriteSeveralAction")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QCOMPARE(devices, QStringList({"COM1, адрес E8h", "COM1, адрес E9h"}));
        QCOMPARE(Summary(), QString("Готово: 2, обрезано: 0, отменено: 0, с ошибкой: 0"));
        sim.Stop();
        // Never two frames at once on the bus: every block for E8 before the
        // first for E9.
        QStringList order;
        // Consecutive blocks to the same address collapse to one entry. Interleaved writing would
        // give E8, E9, E8... instead of exactly two entries.
        for (const nlohmann::json& entry : sim.LogEntries()) {
            if (entry.value("kind", "") == "block") {
                // The first two characters of a block frame's bytes are its address in hex.
                const QString address = QString::fromStdString(entry.value("bytes", "")).left(2);
                if (order.isEmpty() || order.back() != address) {
                    order << address;
                }
            }
        }
        QCOMPARE(order, QStringList({"E8", "E9"}));
        ExpectSoundIn(sim.Image());
        ExpectSoundIn(sim.ImageOf("E9"));
        QStringList modes;
        for (const QString& line : HistoryLines()) {
            modes << line.split('\t')[3];
        }
        QCOMPARE(modes, QStringList({"RS-485 E8h", "RS-485 E9h"}));
    }

    void productionLoopSwitch() {
        // A device written is unplugged, and a fresh one plugged in after it.
        gl7::test::SimProcess sim(
            DirPath(), "COM1",
            {"--unplug-after-write", "0.2", "--replug", "1.5", "--devices", "2"});
        Choose(MakeSound("p.wav", 1000));
        QString countBefore, countAfter, firstResult, secondResult;
        UiDriver driver;
        driver
            .When(
                "window up", [this] { return SeveralUp(); },
                [this, &countBefore] {
                    // Marks "each new device", which turns the run into a loop that waits for the
                    // next device on the port.
                    app_->InSeveral<QCheckBox>("EachNewDevice")->click();
                    countBefore = app_->InSeveral<QLabel>("WrittenCount")->text();
                    ClickInSeveral("WriteAll");
                })
            .When(
                "the first written, waiting for it to go",
                [this] { return Cell(0, 1) == "Отключите устройство №1"; },
                [this, &firstResult] { firstResult = ResultOf(0); })
            .When(
                "the second written, waiting for it to go",
                [this] { return Cell(0, 1) == "Отключите устройство №2"; },
                [this, &countAfter, &secondResult] {
                    countAfter = app_->InSeveral<QLabel>("WrittenCount")->text();
                    secondResult = ResultOf(0);
                    // Unmarked: the loop ends, the port waits no more.
                    app_->InSeveral<QCheckBox>("EachNewDevice")->click();
                })
            .When(
                "loop over", [this] { return !Several().Writing(); },
                [this] { ClickInSeveral("CloseButton"); });
        MenuItem("WriteSeveralAction")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QCOMPARE(countBefore, QString("Записано устройств: 0"));
        QCOMPARE(countAfter, QString("Записано устройств: 2"));
        QVERIFY2(firstResult.startsWith("№1: Записано: 1044 байта, 9 блоков за "),
                 qPrintable(firstResult));
        QVERIFY2(secondResult.startsWith("№2: Записано: 1044 байта, 9 блоков за "),
                 qPrintable(secondResult));
        // One history line per device written.
        QCOMPARE(HistoryLines().size(), 2);
        sim.Stop();
        ExpectSoundIn(sim.Image());
        // The second device's image is read through ImageOf("2").
        ExpectSoundIn(sim.ImageOf("2"));
    }

    void choicesComeBackAfterARestart() {
        gl7::test::Pty com2;
        std::filesystem::create_symlink(com2.DevicePath(), app_->Dir().File("COM2"));
        // A subfolder, so the file dialog's remembered folder can be told apart from the test
        // folder itself.
        std::filesystem::create_directory(app_->Dir().Path() / "Звуки");
        InMain<QRadioButton>("RadioButton3")->click();
        Select(InMain<QComboBox>("ComboBox1"), "E9h (N2)");
        Choose(MakeSound("Звуки/s.wav", 300));
        UiDriver driver;
        driver.When(
            "dialog up", [this] { return DialogUp(); },
            [this] {
                Select(InDialog<QComboBox>("ComboBox1"), "COM2");
                Select(InDialog<QComboBox>("ComboBox2"), "125000");
                InDialog<QPushButton>("Button2")->click();
            });
        MenuItem("N4")->trigger();
        QVERIFY(driver.Done());

        // The program is rebuilt, and the chip, bus address, requested speed and last command must
        // come back.
        app_->Restart(false);
        QVERIFY(InMain<QRadioButton>("RadioButton3")->isChecked());
        QCOMPARE(State().StartAddress, 0x20000u);
        QCOMPARE(InMain<QComboBox>("ComboBox1")->currentText(), QString("E9h (N2)"));
        QCOMPARE(State().BusAddress, std::uint8_t{0xE9});
        QCOMPARE(State().RequestedBaud, 125000);
        // The last command used, N4, becomes the file menu's default action.
        QCOMPARE(gl7::test::Child<QMenu>(Main().menuBar(), "FileMenu")->defaultAction(),
                 MenuItem("N4"));

        // The file dialog starts in the folder of the last file, with sound files first.
        QString folder;
        QStringList filters;
        UiDriver files;
        files.When(
            "file dialog",
            [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
            [&folder, &filters] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                folder = dialog->directory().absolutePath();
                filters = dialog->nameFilters();
                // Only its starting folder and filters are read, then it is cancelled.
                dialog->reject();
            });
        MenuItem("N2")->trigger();
        QVERIFY(files.Done());
        QCOMPARE(folder, QString::fromStdString(app_->Dir().File("Звуки")));
        QCOMPARE(filters, QStringList({"Звуковые файлы (*.wav)", "Все файлы (*)"}));

        // The port used last is chosen again, with the speed.
        app_->Restart();
        Choose(MakeSound("s.wav", 300));
        UiDriver dialog;
        dialog.When(
            "dialog up", [this] { return DialogUp(); },
            [this] {
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->currentText(), QString("COM2"));
                QCOMPARE(Dialog().windowTitle(), QString("Программатор (ЛБ-5) \\\\.\\COM2"));
                QCOMPARE(InDialog<QComboBox>("ComboBox2")->currentText(), QString("125000"));
                QTest::keyClick(&Dialog(), Qt::Key_Escape);
            });
        MenuItem("N4")->trigger();
        QVERIFY(dialog.Done());

        // Each write mode keeps its own port: the autonomous write's port is
        // not offered on the bus, nor the bus's to the autonomous write.
        gl7::test::Pty com3;
        std::filesystem::create_symlink(com3.DevicePath(), app_->Dir().File("COM3"));
        // Opens the dialog with `command`, checks the preselected port and may choose another,
        // then leaves with Esc without writing.
        const auto openWith = [this](const char* command, const QString& expected,
                                     const QString& choose) {
            UiDriver opening;
            opening.When(
                "dialog up", [this] { return DialogUp(); },
                [this, expected, choose] {
                    QCOMPARE(InDialog<QComboBox>("ComboBox1")->currentText(), expected);
                    if (!choose.isEmpty()) {
                        Select(InDialog<QComboBox>("ComboBox1"), choose);
                    }
                    QTest::keyClick(&Dialog(), Qt::Key_Escape);
                });
            MenuItem(command)->trigger();
            QVERIFY(opening.Done());
        };
        // The bus mode has no port yet. Choosing COM3 and leaving is enough for it to be
        // remembered, as the later check after the restart shows.
        openWith("N3", "", "COM3");
        openWith("N4", "COM2", "");
        app_->Restart();
        Choose(MakeSound("s.wav", 300));
        openWith("N3", "COM3", "");
        openWith("N4", "COM2", "");
    }

    void nonsenseInTheRememberedChoicesIsIgnored() {
        gl7::test::Pty com2;
        std::filesystem::create_symlink(com2.DevicePath(), app_->Dir().File("COM2"));
        const QString path = gl7::ui::RememberedChoices::DefaultPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Every value is unusable: a port that is absent, an unknown chip, address, speed and
        // mode, and a folder that does not exist.
        file.write(
            "[General]\nportAuto=COM2000\nportRs485=COM2\nspeed=12345\nchip=9\nbusAddress=7\nmode="
            "fast\n"
            "folder=/no/such/folder\n");
        file.close();

        // Each bad value falls back to its default: chip 1, the whole flash, E8h, 10417 baud, and
        // no default command.
        app_->Restart();
        QVERIFY(InMain<QRadioButton>("RadioButton1")->isChecked());
        QCOMPARE(State().Capacity, 262144u);
        QCOMPARE(State().BusAddress, std::uint8_t{0xE8});
        QCOMPARE(State().RequestedBaud, 10417);
        QCOMPARE(gl7::test::Child<QMenu>(Main().menuBar(), "FileMenu")->defaultAction(), nullptr);
        Choose(MakeSound("s.wav", 300));
        UiDriver driver;
        driver.When(
            "dialog up", [this] { return DialogUp(); },
            [this] {
                // COM2000 does not exist, so no autonomous port is preselected even though COM2
                // does.
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->currentIndex(), -1);
                QTest::keyClick(&Dialog(), Qt::Key_Escape);
            });
        MenuItem("N4")->trigger();
        QVERIFY(driver.Done());
    }

    void aHistoryThatCannotBeWrittenIsReported() {
        // Where the log should go there is a folder.
        const QString log = app_->Windows().history.Path();
        // A folder at the log's path makes the history file impossible to open.
        QVERIFY(QDir().mkpath(log));
        gl7::ui::RunRecord record;
        record.file = "/x/y.wav";
        record.port = "COM1";
        // One block of one confirmed, with 100 bytes in all, gives "Записано: 100 байт, 1 блок".
        record.outcome.blocksConfirmed = record.outcome.blocksInFile = 1;
        record.totalLength = 100;
        QString caption, text;
        UiDriver driver;
        driver.AnswerBox(&caption, &text);
        Main().RecordRun(record);
        QVERIFY(driver.Done());
        QCOMPARE(caption, QString(kTitle));
        QVERIFY2(text.startsWith("Не удалось открыть журнал записей \"" + log + "\""),
                 qPrintable(text));
        // The outcome is shown all the same.
        QVERIFY(Outcome().startsWith("Записано: 100 байт, 1 блок "));
    }

    void dropAndShortcutOpenFiles() {
        // The write commands have shortcuts of Latin letters: Ctrl+R for
        // RS-485, Ctrl+L for the autonomous (ЛБ-5) write. With no file yet,
        // each says so.
        QCOMPARE(MenuItem("N3")->shortcut(), QKeySequence("Ctrl+R"));
        QCOMPARE(MenuItem("N4")->shortcut(), QKeySequence("Ctrl+L"));
        for (const Qt::Key key : {Qt::Key_R, Qt::Key_L}) {
            // The window must be active for the key shortcut to reach it.
            Main().activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&Main()));
            QString caption;
            UiDriver keys;
            keys.AnswerBox(&caption, nullptr);
            QTest::keyClick(&Main(), key, Qt::ControlModifier);
            // Events run for up to 30 s instead of a single Done() check, so a box that opens
            // after keyClick returns is still answered.
            QVERIFY2(keys.RunUntilDone(30), keys.Pending().c_str());
            QCOMPARE(caption, QString("Не выбран файл"));
        }

        const QString dropped = MakeSound("dropped.wav", 500);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dropped)});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&Main(), &enter);
        // The drag is accepted on entry; the drop then opens the file, and QTRY_COMPARE waits for
        // the title to change.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Main(), &drop);
        QTRY_COMPARE(Main().windowTitle(), dropped);
        QCOMPARE(InMain<QLabel>("Label3")->text(), QString("dropped.wav"));
        QVERIFY(Main().Preview().IsOpen());

        // A dropped recording that the check refuses but the converter reads
        // is offered for preparing; declined, the accepted file stays.
        QVERIFY(MenuItem("PrepareMessageAction") != nullptr);
        const QString stereo = MakeSound("stereo.wav", 11025, 2);
        // Returns the box only when it is the preparation offer, so other message boxes do not
        // satisfy the step.
        const auto offer = [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box != nullptr && box->objectName() == "PrepareOffer" ? box : nullptr;
        };
        QString offered;
        UiDriver driver;
        driver.When(
            "offer", [&] { return offer() != nullptr; },
            [&] {
                offered = offer()->text();
                for (QAbstractButton* button : offer()->buttons()) {
                    if (button->text() == "Отмена") {
                        button->click();
                        return;
                    }
                }
            });
        QMimeData stereoMime;
        stereoMime.setUrls({QUrl::fromLocalFile(stereo)});
        QDragEnterEvent stereoEnter(QPoint(20, 20), Qt::CopyAction, &stereoMime, Qt::LeftButton,
                                    Qt::NoModifier);
        QApplication::sendEvent(&Main(), &stereoEnter);
        QDropEvent stereoDrop(QPointF(20, 20), Qt::CopyAction, &stereoMime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&Main(), &stereoDrop);
        // Pressing "Отмена" declines the offer, and the title must still show the file dropped
        // before.
        QVERIFY2(driver.RunUntilDone(30), driver.Pending().c_str());
        QVERIFY2(offered.startsWith("Это запись в формате WAV (PCM 8 бит, стерео, 11025 Гц); "),
                 qPrintable(offered));
        QCOMPARE(Main().windowTitle(), dropped);

        // Two files at once are not taken.
        QMimeData two;
        two.setUrls({QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(dropped)});
        QDragEnterEvent enterTwo(QPoint(20, 20), Qt::CopyAction, &two, Qt::LeftButton,
                                 Qt::NoModifier);
        QApplication::sendEvent(&Main(), &enterTwo);
        // A drag carrying two URLs is refused on entry, even when both name the same file.
        QVERIFY(!enterTwo.isAccepted());

        // Ctrl+O is "Выбрать файл...".
        const QString chosen = MakeSound("keyboard.wav", 500);
        QCOMPARE(MenuItem("N2")->shortcut(), QKeySequence(QKeySequence::Open));
        Main().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Main()));
        // The file dialog's answer is set in advance, so Ctrl+O opens this file.
        SetNextChoice(chosen);
        QTest::keyClick(&Main(), Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE(Main().windowTitle(), chosen);
    }

    void previewPlaysToTheEnd() {
        // 2205 samples at 11025 Hz play for 0.2 s.
        Choose(MakeSound("short.wav", 2205));  // 0.2 s
        auto& preview = Main().Preview();
        QVERIFY(preview.IsOpen());
        int notified = 0;
        const auto original = preview.onNotify;
        // The program's handler is wrapped, not replaced: the count rises and the original still
        // runs.
        preview.onNotify = [&] {
            ++notified;
            original();
        };
        preview.PlayButton()->click();
        QVERIFY(preview.IsPlaying());
        // The end of playback notifies once and leaves the preview reopened at the start.
        QTRY_VERIFY_WITH_TIMEOUT(notified == 1, 15000);
        QVERIFY(preview.IsOpen());  // reopened at the start
        QVERIFY(!preview.IsPlaying());

        // Stop during playback: stopped at the start, and the end is reported.
        preview.PlayButton()->click();
        QVERIFY(preview.IsPlaying());
        preview.StopButton()->click();
        // Stopping also notifies, a second time.
        QTRY_VERIFY_WITH_TIMEOUT(notified == 2, 15000);
        QVERIFY(preview.IsOpen());

        // A button with nothing open: the rewind's error, and no action.
        preview.Close();
        QString caption, text;
        UiDriver driver;
        driver.AnswerBox(&caption, &text);
        // With nothing open the button shows the standard error report and does not start playing.
        preview.PlayButton()->click();
        QVERIFY(driver.Done());
        QCOMPARE(caption, QString(kTitle));
        QVERIFY(!preview.IsPlaying());
    }

    void messageWaveformAndFlashMap() {
        using gl7::kChipSize;
        using gl7::kFlashSize;
        auto* wave = InMain<gl7::ui::WaveformView>("MessageWaveform");
        auto* map = InMain<gl7::ui::FlashMapView>("FlashMap");
        QVERIFY(wave->isVisible() && map->isVisible());
        QCOMPARE(wave->SampleCount(), std::size_t{0});
        // With no file, the span is empty.
        QCOMPARE(map->SpanEnd(), map->SpanStart());  // no file: the chips alone

        // 100000 samples: 100044 bytes from chip 1 fit.
        Choose(MakeSound("Речь.wav", 100000));
        QCOMPARE(wave->SampleCount(), std::size_t{100000});
        QCOMPARE(map->SpanStart(), 0u);
        QCOMPARE(map->SpanEnd(), 100044u);
        QCOMPARE(map->OverflowBytes(), 0u);
        QVERIFY(map->OverflowArea().isEmpty());
        // The span covers a chip and a half of four.
        QVERIFY(std::abs(map->FittingArea().width() - map->width() * 100044 / 262144) <= 2);

        // From chip 4 what does not fit is drawn in red past the flash.
        InMain<QRadioButton>("RadioButton4")->click();
        QCOMPARE(map->SpanStart(), 3 * kChipSize);
        QCOMPARE(map->SpanEnd(), kFlashSize);
        // With four chips of 0x10000, chip 4 starts at 196608; 196608 + 100044 - 262144 = 34508
        // bytes overflow.
        QCOMPARE(map->OverflowBytes(), 3 * kChipSize + 100044u - kFlashSize);
        const QRect red = map->OverflowArea();
        QVERIFY(!red.isEmpty());
        QVERIFY(red.left() >= map->FittingArea().right());
        const QImage picture = map->grab().toImage();
        // The centre of the overflow area is scaled by the device pixel ratio to address the
        // grabbed image, and must be mostly red.
        const QColor shown = picture.pixelColor(red.center() * picture.devicePixelRatio());
        QVERIFY2(shown.red() > 180 && shown.green() < 80 && shown.blue() < 80,
                 qPrintable(shown.name()));
        // Back to chip 2: it fits again, and the red is gone.
        InMain<QRadioButton>("RadioButton2")->click();
        QCOMPARE(map->SpanStart(), kChipSize);
        QCOMPARE(map->SpanEnd(), kChipSize + 100044u);
        QCOMPARE(map->OverflowBytes(), 0u);

        // A refused file leaves the accepted one's pictures as they were.
        UiDriver driver;
        driver.AnswerBox(nullptr, nullptr);
        Choose(MakeSound("stereo.wav", 100, 2));
        QVERIFY(driver.Done());
        QCOMPARE(wave->SampleCount(), std::size_t{100000});
        QCOMPARE(map->SpanEnd(), kChipSize + 100044u);
    }

    void trimmedPartsShownGreyedForAMoment() {
        auto* wave = InMain<gl7::ui::WaveformView>("MessageWaveform");
        // 22050 samples at 11025 Hz.
        Choose(MakeSound("Речь.wav", 22050));  // 2 s at 11025 Hz
        const QRect whole = wave->MessageArea();
        // A minute trimmed after: a fifth of the width shows it, not 30/31.
        wave->ShowTrimmed(0, 60, 300);
        QVERIFY(std::abs(wave->MessageArea().width() - whole.width() * 4 / 5) <= 2);
        QCOMPARE(wave->MessageArea().left(), whole.left());
        // 0.4 s before and after: to scale, the message 2 s of 2.8 s.
        wave->ShowTrimmed(0.4, 0.4, 300);
        QVERIFY(wave->ShowingTrimmed());
        const QRect middle = wave->MessageArea();
        QVERIFY(std::abs(middle.width() - whole.width() * 2 / 2.8) <= 2);
        QVERIFY(std::abs(middle.left() - (whole.left() + whole.width() * 0.4 / 2.8)) <= 2);
        const QImage picture = wave->grab().toImage();
        // A point two pixels inside the left edge lies in the trimmed lead. Equal channels below
        // 250 mean grey, not white.
        const QColor lead = picture.pixelColor(QPoint(whole.left() + 2, whole.bottom() - 3) *
                                               picture.devicePixelRatio());
        QVERIFY2(lead.red() == lead.green() && lead.green() == lead.blue() && lead.red() < 250,
                 qPrintable(lead.name()));  // grey
        // Then the message alone again.
        QTRY_VERIFY_WITH_TIMEOUT(!wave->ShowingTrimmed(), 5000);
        QCOMPARE(wave->MessageArea(), whole);
        // Nothing trimmed: nothing shown.
        wave->ShowTrimmed(0, 0, 300);
        QVERIFY(!wave->ShowingTrimmed());
    }

    void russianStandardButtons() {
        QTranslator translator;
        QVERIFY(gl7::ui::InstallRussianTranslations(translator));
        QMessageBox box(QMessageBox::Question, "", "",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
        // The ampersand of a keyboard mnemonic is removed before the captions are compared.
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QString("Да"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QString("Нет"));
        QCOMPARE(box.button(QMessageBox::Ok)->text().remove('&'), QString("ОК"));
        // Removed again so later cases see untranslated standard buttons.
        QCoreApplication::removeTranslator(&translator);
    }

    void errorReportText() {
        // A period is added unless the text already ends with one or with a dash, as these four
        // cases show.
        QCOMPARE(gl7::ui::ErrorReportText("Нет файла"), QString("Нет файла."));
        QCOMPARE(gl7::ui::ErrorReportText("Потерян Com порт."), QString("Потерян Com порт."));
        QCOMPARE(gl7::ui::ErrorReportText("ends with -"), QString("ends with -"));
        QCOMPARE(gl7::ui::ErrorReportText("ends with 5"), QString("ends with 5."));
    }
};

// Builds the application and runs every private slot in turn, with init() before and cleanup()
// after each.
QTEST_MAIN(UiTest)
#include "UiTest.moc"
