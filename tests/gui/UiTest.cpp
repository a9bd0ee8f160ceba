// The windows driven as an operator would, offscreen.
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "core/StartupChoices.h"
#include "gui/ErrorReport.h"
#include "gui/ProgramWindows.h"
#include "gui/Translations.h"
#include "serial/PosixSerial.h"
#include "tests/gui/UiDriver.h"
#include "tests/gui/Widgets.h"
#include "tests/support/EnvVar.h"
#include "tests/support/Pty.h"
#include "tests/support/RunProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

using gl7::test::UiDriver;

namespace {

constexpr const char* kTitle = "Программа записи речевых сообщений";

void Select(QComboBox* list, const QString& entry) {
    const int index = list->findText(entry);
    QVERIFY(index >= 0);
    list->setCurrentIndex(index);
    emit list->activated(index);
}

}  // namespace

class UiTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<gl7::test::TempDir> dir_;
    std::unique_ptr<gl7::test::ScopedEnv> portDir_;
    std::unique_ptr<gl7::SharedState> state_;
    std::unique_ptr<gl7::PosixSerial> serial_;
    std::unique_ptr<gl7::ui::ProgramWindows> windows_;
    std::optional<QString> nextChoice_;
    std::vector<std::uint8_t> sound_;

    gl7::ui::MainWindow& Main() { return windows_->mainWindow; }
    gl7::ui::ProgrammerDialog& Dialog() { return windows_->programmer; }

    // Widgets by their object names: the main window's controls, its menu
    // items, the dialog's controls.
    template <typename T>
    T* InMain(const char* name) {
        return gl7::test::Child<T>(Main().centralWidget(), name);
    }
    QAction* MenuItem(const char* name) {
        return gl7::test::Child<QAction>(Main().menuBar(), name);
    }
    template <typename T>
    T* InDialog(const char* name) {
        return gl7::test::Child<T>(&Dialog(), name);
    }

    // The operator picks `path` in the file dialog (or cancels with nothing).
    void Choose(const std::optional<QString>& path) {
        nextChoice_ = path;
        MenuItem("N2")->trigger();
    }
    QString MakeSound(const std::string& name, std::uint32_t samples, std::uint16_t channels = 1) {
        gl7::test::WavBuilder b;
        b.samples = samples;
        b.channels = channels;
        b.blockAlign = channels;
        sound_ = b.Build();
        for (std::size_t i = 44; i < sound_.size(); ++i) {
            sound_[i] = static_cast<std::uint8_t>(i * 17);
        }
        return QString::fromStdString(dir_->Write(name, sound_));
    }
    // In the dialog: pick the port and press "Записать".
    void StartOn(UiDriver& driver, const QString& port) {
        driver.When(
            "dialog up",
            [this] {
                return Dialog().isVisible() && InDialog<QComboBox>("ComboBox1")->count() > 0;
            },
            [this, port] {
                Select(InDialog<QComboBox>("ComboBox1"), port);
                InDialog<QPushButton>("Button1")->click();
            });
    }
    void ExpectImage(const gl7::test::SimProcess& sim, std::uint32_t start) {
        const auto image = sim.Image();
        QCOMPARE(image.size(), std::size_t{262144});
        for (std::size_t a = 0; a < image.size(); ++a) {
            const bool inFile = a >= start && a < start + sound_.size();
            if (image[a] != (inFile ? sound_[a - start] : 0xFF)) {
                QFAIL(qPrintable(QString("image differs at %1").arg(a)));
            }
        }
    }

  private slots:
    void init() {
        dir_ = std::make_unique<gl7::test::TempDir>();
        portDir_ = std::make_unique<gl7::test::ScopedEnv>("GL7_PORT_DIR", dir_->Path().string());
        state_ = std::make_unique<gl7::SharedState>();
        serial_ = std::make_unique<gl7::PosixSerial>();
        windows_ = std::make_unique<gl7::ui::ProgramWindows>(*state_, *serial_);
        Main().SetFileChooser([this] { return nextChoice_; });
        Main().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Main()));
    }
    void cleanup() {
        windows_.reset();
        portDir_.reset();
        dir_.reset();
    }

    void startState() {
        QCOMPARE(Main().windowTitle(), QString(kTitle));
        QVERIFY(InMain<QRadioButton>("RadioButton1")->isChecked());
        QCOMPARE(state_->StartAddress, 0u);
        QCOMPARE(state_->Capacity, 262144u);
        QCOMPARE(state_->BusAddress, std::uint8_t{0xE8});
        QCOMPARE(state_->PortBaud, 10417);
        QCOMPARE(InMain<QComboBox>("ComboBox1")->currentText(), QString("E8h (N1)"));
        QVERIFY(!InMain<QRadioButton>("RadioButton5")->isEnabled());
        QVERIFY(Dialog().isHidden());
        QVERIFY(!Main().Preview().IsOpen());
        QCOMPARE(Main().centralWidget()->size(), QSize(392, 161));
    }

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
        QCOMPARE(InMain<QLabel>("Label4")->text(), QString("1044 байт"));
        QCOMPARE(InMain<QLabel>("Label5")->text(), QString("1 микросх."));
        QVERIFY(Main().Preview().IsOpen());
        QCOMPARE(state_->TotalLength, 1044u);

        // Refused: the box, and everything as it was.
        const QString stereo = MakeSound("stereo.wav", 100, 2);
        QString caption, text;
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
        QCOMPARE(QString::fromStdString(state_->SoundFileName), good);

        // Cancelled after a file: it stays, the preview is open at the start.
        Choose(std::nullopt);
        QCOMPARE(Main().windowTitle(), good);
        QVERIFY(Main().Preview().IsOpen());

        // A file that cannot be read: the standard error report.
        UiDriver errors;
        errors.AnswerBox(&caption, &text);
        Choose(QString::fromStdString(dir_->File("missing.wav")));
        QVERIFY(errors.Done());
        QCOMPARE(caption, QString(kTitle));
        QVERIFY(text.contains("missing.wav"));
        QVERIFY(text.endsWith("."));
        QCOMPARE(Main().windowTitle(), good);
    }

    void chipAndBus() {
        InMain<QRadioButton>("RadioButton4")->click();
        QCOMPARE(state_->StartAddress, 0x30000u);
        QCOMPARE(state_->Capacity, 0x10000u);
        InMain<QRadioButton>("RadioButton3")->click();
        QCOMPARE(state_->StartAddress, 0x20000u);
        // A click on the marked option runs nothing.
        state_->Capacity = 5;
        InMain<QRadioButton>("RadioButton3")->click();
        QCOMPARE(state_->Capacity, 5u);
        InMain<QRadioButton>("RadioButton5")->click();
        QCOMPARE(state_->StartAddress, 0x20000u);

        Select(InMain<QComboBox>("ComboBox1"), "E9h (N2)");
        QCOMPARE(state_->BusAddress, std::uint8_t{0xE9});
        Select(InMain<QComboBox>("ComboBox1"), "E8h (N1)");
        QCOMPARE(state_->BusAddress, std::uint8_t{0xE8});
    }

    void writeCommandRefusalAndQuestion() {
        QString caption, text;
        UiDriver none;
        none.AnswerBox(&caption, &text);
        MenuItem("N3")->trigger();
        QVERIFY(none.Done());
        QCOMPARE(caption, QString("Не выбран файл"));
        QCOMPARE(text, QString("Звуковой файл не выбран или выбран неправильно."));
        QVERIFY(Dialog().isHidden());

        // From chip 4: exactly the capacity opens the dialog at once.
        InMain<QRadioButton>("RadioButton4")->click();
        Choose(MakeSound("fits.wav", 65536 - 44));
        QCOMPARE(state_->TotalLength, 65536u);
        bool questionSeen = false;
        UiDriver fits;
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

        // One byte more: the question with both numbers; No ends the command.
        Choose(MakeSound("long.wav", 65537 - 44));
        UiDriver longer;
        longer.AnswerBox(&caption, &text, QMessageBox::No);
        MenuItem("N4")->trigger();
        QVERIFY(longer.Done());
        QCOMPARE(text, QString("Длина звукового файла (65537) превышает допустимую (65536) и не "
                               "войдет в микросхемы."));
        QVERIFY(Dialog().isHidden());
    }

    void dialogOpeningAndPorts() {
        gl7::test::Pty com3, com12;
        std::filesystem::create_symlink(com3.DevicePath(), dir_->File("COM3"));
        std::filesystem::create_symlink(com12.DevicePath(), dir_->File("COM12"));
        Choose(MakeSound("s.wav", 300));

        UiDriver driver;
        driver.When(
            "autonomous dialog",
            [this] {
                return Dialog().isVisible() && InDialog<QComboBox>("ComboBox1")->count() == 2;
            },
            [this] {
                auto& f = Dialog();
                QCOMPARE(f.windowTitle(), QString("Программатор (ЛБ-5)"));
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->itemText(0), QString("COM3"));
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->itemText(1), QString("COM12"));
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->itemData(0, Qt::ToolTipRole).toString(),
                         QString::fromStdString(dir_->File("COM3")));
                QCOMPARE(InDialog<QComboBox>("ComboBox1")->currentIndex(), -1);
                QCOMPARE(InDialog<QPushButton>("Button1")->text(), QString("Записать"));
                QCOMPARE(InDialog<QLabel>("Label2")->text(), QString("Выберите COM-порт"));
                QCOMPARE(InDialog<QProgressBar>("ProgressBar1")->value(), 0);
                QCOMPARE(InDialog<QProgressBar>("ProgressBar1")->toolTip(),
                         QString("Выполнено 0 %"));
                QVERIFY(InDialog<QComboBox>("ComboBox2")->isVisible());
                QVERIFY(InDialog<QComboBox>("ComboBox2")->isEnabled());
                QVERIFY(!Main().Preview().IsOpen());  // closed while the dialog is open
                QCOMPARE(state_->RetryLimit, 10);
                // "Записать" with nothing chosen: the dialog stays.
                InDialog<QPushButton>("Button1")->click();
                QCOMPARE(InDialog<QLabel>("Label2")->text(),
                         QString("Сначала выберите COM-порт..."));
                QVERIFY(f.isVisible());
                QVERIFY(!state_->Busy);
                Select(InDialog<QComboBox>("ComboBox1"), "COM3");
                Select(InDialog<QComboBox>("ComboBox1"), "COM12");
                QCOMPARE(QString::fromStdString(state_->PortName), QString("\\\\.\\COM12"));
                QCOMPARE(f.windowTitle(), QString("Программатор (ЛБ-5) \\\\.\\COM12"));
                QCOMPARE(InDialog<QLabel>("Label2")->text(), QString("Подключите ГЛ-7М.."));
                Select(InDialog<QComboBox>("ComboBox2"), "500000");
                QCOMPARE(state_->RequestedBaud, 500000);
                InDialog<QPushButton>("Button2")->setFocus();
                QTest::keyClick(InDialog<QPushButton>("Button2"),
                                Qt::Key_Return);  // Enter on the focused "Выйти"
            });
        MenuItem("N4")->trigger();
        QVERIFY(driver.Done());
        QVERIFY(Dialog().isHidden());
        QVERIFY(Main().Preview().IsOpen());

        UiDriver rs485;
        rs485
            .When(
                "bus dialog",
                [this] {
                    return Dialog().isVisible() && InDialog<QComboBox>("ComboBox1")->count() == 2;
                },
                [this] {
                    QCOMPARE(Dialog().windowTitle(), QString("Программатор (RS485)"));
                    QVERIFY(InDialog<QComboBox>("ComboBox2")->isHidden());
                    QCOMPARE(InDialog<QComboBox>("ComboBox2")->currentText(), QString("500000"));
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
        QVERIFY(Dialog().isHidden());
        MenuItem("N3")->trigger();
        QVERIFY(rs485.Done());
        QVERIFY(Dialog().isHidden());
        QCOMPARE(state_->RequestedBaud, 500000);
    }

    void wholeWriteInBothModes() {
        for (const bool bus : {false, true}) {
            auto sim = std::make_unique<gl7::test::SimProcess>(
                dir_->Path().string(), "COM1",
                bus ? std::vector<std::string>{"--mode", "rs485"} : std::vector<std::string>{});
            InMain<QRadioButton>("RadioButton2")->click();
            Choose(MakeSound("w.wav", 400));
            UiDriver driver;
            StartOn(driver, "COM1");
            MenuItem(bus ? "N3" : "N4")->trigger();
            QVERIFY2(driver.Done(), driver.Pending().c_str());
            QVERIFY(Dialog().isHidden());
            QCOMPARE(InDialog<QLabel>("Label2")->text(), QString(bus ? "Завершено" : "Завершено"));
            QVERIFY(!state_->Busy);
            QCOMPARE(state_->PortHandle, gl7::kNoPort);
            QVERIFY(Main().Preview().IsOpen());
            sim->Stop();
            ExpectImage(*sim, 0x10000);
        }
    }

    void cancelWhileWaitingForTheController() {
        gl7::test::SimProcess sim(dir_->Path().string(), "COM1", {"--start", "silent"});
        Choose(MakeSound("c.wav", 400));
        UiDriver driver;
        StartOn(driver, "COM1");
        driver
            .When(
                "run waiting",
                [this] {
                    return Dialog().RunInProgress() &&
                           InDialog<QLabel>("Label2")->text() == "Открыт порт: \\\\.\\COM1";
                },
                [this] {
                    // A second "Записать" and the title bar's close change nothing.
                    InDialog<QPushButton>("Button1")->click();
                    Dialog().close();
                    QVERIFY(Dialog().isVisible());
                    QVERIFY(state_->Busy);
                })
            .When(
                "still waiting", [this] { return Dialog().RunInProgress(); },
                [this] { InDialog<QPushButton>("Button2")->click(); });
        MenuItem("N4")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QVERIFY(Dialog().isHidden());
        QVERIFY(!state_->Busy);
        QCOMPARE(state_->CurrentAddress, state_->StartAddress);
        sim.Stop();
        const auto image = sim.Image();
        QVERIFY(std::all_of(image.begin(), image.end(), [](auto b) { return b == 0xFF; }));
    }

    void closeDuringARunWaitsForItsEnd() {
        gl7::test::SimProcess sim(dir_->Path().string(), "COM1", {"--mode", "rs485"});
        Choose(MakeSound("t.wav", 600));
        UiDriver driver;
        StartOn(driver, "COM1");
        driver.When(
            "writing", [this] { return InDialog<QProgressBar>("ProgressBar1")->value() > 0; },
            [this] {
                Dialog().close();
                InDialog<QPushButton>("Button1")->click();  // ignored as well
            });
        MenuItem("N3")->trigger();
        QVERIFY(driver.Done());
        QVERIFY(Dialog().isHidden());
        sim.Stop();
        QCOMPARE(sim.CountFrames("block"),
                 6);  // the run went on to its end, and no second run started
        ExpectImage(sim, 0);
    }

    void vanishedPortIsReported() {
        auto sim = std::make_unique<gl7::test::SimProcess>(
            dir_->Path().string(), "COM1", std::vector<std::string>{"--mode", "rs485"});
        Choose(MakeSound("v.wav", 300));
        QString caption, text;
        QStringList statuses;
        UiDriver driver;
        driver.When(
            "dialog up",
            [this] {
                return Dialog().isVisible() && InDialog<QComboBox>("ComboBox1")->count() > 0;
            },
            [this, &sim] {
                Select(InDialog<QComboBox>("ComboBox1"), "COM1");
                sim.reset();  // the adapter is pulled out
                InDialog<QPushButton>("Button1")->click();
            });
        driver.When(
            "status", [this] { return InDialog<QLabel>("Label2")->text() == "Запись во Flash..."; },
            [&statuses, this] { statuses << InDialog<QLabel>("Label2")->text(); });
        driver.AnswerBox(&caption, &text);
        MenuItem("N3")->trigger();
        QVERIFY2(driver.Done(), driver.Pending().c_str());
        QCOMPARE(caption, QString(kTitle));
        QCOMPARE(text, QString("Ошибка записи в WriteBlock. Потерян Com порт."));
        QVERIFY(Dialog().isHidden());
        QVERIFY(!state_->Busy);
        QCOMPARE(state_->PortHandle, gl7::kNoPort);
    }

    void previewPlaysToTheEnd() {
        Choose(MakeSound("short.wav", 2205));  // 0.2 s
        auto& preview = Main().Preview();
        QVERIFY(preview.IsOpen());
        int notified = 0;
        const auto original = preview.onNotify;
        preview.onNotify = [&] {
            ++notified;
            original();
        };
        preview.PlayButton()->click();
        QVERIFY(preview.IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(notified == 1, 15000);
        QVERIFY(preview.IsOpen());  // reopened at the start
        QVERIFY(!preview.IsPlaying());

        // Stop during playback: stopped at the start, and the end is reported.
        preview.PlayButton()->click();
        QVERIFY(preview.IsPlaying());
        preview.StopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(notified == 2, 15000);
        QVERIFY(preview.IsOpen());

        // A button with nothing open: the rewind's error, and no action.
        preview.Close();
        QString caption, text;
        UiDriver driver;
        driver.AnswerBox(&caption, &text);
        preview.PlayButton()->click();
        QVERIFY(driver.Done());
        QCOMPARE(caption, QString(kTitle));
        QVERIFY(!preview.IsPlaying());
    }

    void russianStandardButtons() {
        QTranslator translator;
        QVERIFY(gl7::ui::InstallRussianTranslations(translator));
        QMessageBox box(QMessageBox::Question, "", "",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QString("Да"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QString("Нет"));
        QCOMPARE(box.button(QMessageBox::Ok)->text().remove('&'), QString("ОК"));
        QCoreApplication::removeTranslator(&translator);
    }

    void errorReportText() {
        QCOMPARE(gl7::ui::ErrorReportText("Нет файла"), QString("Нет файла."));
        QCOMPARE(gl7::ui::ErrorReportText("Потерян Com порт."), QString("Потерян Com порт."));
        QCOMPARE(gl7::ui::ErrorReportText("ends with -"), QString("ends with -"));
        QCOMPARE(gl7::ui::ErrorReportText("ends with 5"), QString("ends with 5."));
    }
};

QTEST_MAIN(UiTest)
#include "UiTest.moc"
