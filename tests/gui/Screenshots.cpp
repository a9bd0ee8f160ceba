// Makes the pictures in docs/, in the order of a first write: run by
// scripts/screenshots.sh on an X server with a window manager, against
// gl7sim. Each picture is one window with its frame (a menu with its window).
// The message written is prepared from a phone's voice memo made at run time
// by espeak-ng and ffmpeg.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTranslator>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/MessageView.h"
#include "gui/ProgramWindows.h"
#include "gui/SeveralDevicesWindow.h"
#include "gui/Translations.h"
#include "serial/SystemSerial.h"
#include "tests/gui/UiDriver.h"
#include "tests/gui/Widgets.h"
#include "tests/support/EnvVar.h"
#include "tests/support/Process.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace {

// The sample lives in a fixed folder, so the window titles that show its
// path are the same in every set of pictures.
constexpr const char* kSampleFolder = "/tmp/gl7-screenshots";

bool failed = false;

// What `argv` prints, or nothing when it fails.
std::optional<std::string> Output(const std::vector<std::string>& argv) {
    const gl7::test::ProcessResult result = gl7::test::RunToEnd(argv, std::chrono::seconds(20));
    return result.exitCode == 0 ? std::optional(result.out) : std::nullopt;
}

// The number after `label` in `text`.
std::optional<int> NumberAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    try {
        return std::stoi(text.substr(at + label.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Where `window` and the window manager's frame around it are on the screen,
// as the X server has them. Qt's own idea of both can lag: it may have
// measured the frame before the window manager made it, and then goes on
// reporting none, with the window where it asked it to be.
std::optional<QRect> FrameOnScreen(const QWidget* window) {
    const std::string id = std::to_string(window->winId());
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000) {
        // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom" once framed.
        const auto extents = Output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
        const auto info = Output({"xwininfo", "-id", id});
        int left = 0, right = 0, top = 0, bottom = 0;
        if (extents && info &&
            std::sscanf(extents->c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left,
                        &right, &top, &bottom) == 4) {
            const auto x = NumberAfter(*info, "Absolute upper-left X:");
            const auto y = NumberAfter(*info, "Absolute upper-left Y:");
            const auto width = NumberAfter(*info, "Width:");
            const auto height = NumberAfter(*info, "Height:");
            if (x && y && width && height) {
                return QRect(*x - left, *y - top, *width + left + right, *height + top + bottom);
            }
        }
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return std::nullopt;
}

// Saves the screen area that `windows` cover, frames included, once they
// have painted and the X server shows them.
void Shoot(const QString& path, std::initializer_list<const QWidget*> windows) {
    const auto settle = [](int ms) {
        QElapsedTimer painted;
        painted.start();
        while (painted.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    settle(400);
    // Where each window is, frame included, in the X server's device pixels:
    // at QT_SCALE_FACTOR 2 a frame's odd edge falls between two of Qt's
    // scaled pixels, and a crop in those took a strip of what lay behind.
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    const auto frames = [&] {
        std::vector<std::optional<QRect>> found;
        for (const QWidget* window : windows) {
            if (window->windowType() == Qt::Popup) {
                // A menu has no frame, and Qt placed it itself.
                const QRect placed = window->geometry();
                found.push_back(QRectF(placed.x() * ratio, placed.y() * ratio,
                                       placed.width() * ratio, placed.height() * ratio)
                                    .toAlignedRect());
            } else {
                found.push_back(FrameOnScreen(window));
            }
        }
        return found;
    };
    // A window that has just grown (a hint shown, a line added) is repainted,
    // and its frame redrawn by the window manager, after the X server moved
    // its edges: taken before, the picture shows what was behind the new
    // part, or a black title bar. Its frame must hold still for a while.
    std::vector<std::optional<QRect>> held = frames();
    for (int looks = 0; looks < 20; ++looks) {
        settle(300);
        std::vector<std::optional<QRect>> now = frames();
        if (now == held) {
            break;
        }
        held = std::move(now);
    }
    QRect area;
    for (const std::optional<QRect>& frame : held) {
        if (!frame) {
            std::fprintf(stderr, "%s: no frame from the window manager\n", qPrintable(path));
            failed = true;
            return;
        }
        area |= *frame;
    }
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (!screen.copy(area).save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        failed = true;
    }
}

std::vector<std::uint8_t> Sound(std::uint32_t samples, std::uint16_t channels = 1) {
    gl7::test::WavBuilder wav;
    wav.samples = samples;
    wav.channels = channels;
    wav.blockAlign = channels;
    auto bytes = wav.Build();
    // A soft tone: sound the converter finds, so a drop offers to prepare it.
    for (std::size_t i = 44; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(128 + ((i / 12) % 2 == 0 ? 20 : -20));
    }
    return bytes;
}

QMessageBox* Box() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// The modal dialog of kind T named `name` when it is the one up, else null.
template <typename T>
T* Modal(const char* name) {
    auto* up = qobject_cast<T*>(QApplication::activeModalWidget());
    return up != nullptr && up->objectName() == name ? up : nullptr;
}

QAbstractButton* ButtonOf(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    std::fprintf(stderr, "no button %s\n", qPrintable(text));
    std::exit(1);
}

void Run(const std::vector<std::string>& argv) {
    const gl7::test::ProcessResult result = gl7::test::RunToEnd(argv, std::chrono::seconds(120));
    if (result.exitCode != 0) {
        std::fprintf(stderr, "%s failed (exit %d): %s\n", argv.front().c_str(), result.exitCode,
                     result.err.c_str());
        std::exit(1);
    }
}

// A phone's voice memo: the announcement in stereo MP3, recorded on for
// minutes after it was spoken. So long a recording also keeps the progress
// dialog up for a few seconds, long enough for its picture.
QString VoiceMemo(const std::string& workFolder) {
    const std::string speech = workFolder + "/speech.wav";
    Run({"espeak-ng", "-v", "ru", "-w", speech,
         "Внимание! Проверка системы оповещения. Это учебная тревога."});
    const QString memo = QString(kSampleFolder) + "/Объявление.mp3";
    Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", speech, "-af",
         "adelay=1500,apad=whole_dur=480,pan=stereo|c0=c0|c1=0.6*c0", "-ar", "44100", "-c:a",
         "libmp3lame", "-b:a", "96k", memo.toStdString()});
    return memo;
}

// Drops `path` on `window` as a file manager would.
void Drop(QWidget* window, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at = QPointF(window->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots OUTPUT_DIR\n");
        return 64;
    }
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // Qt's own file dialogs, which the steps can fill in, whatever the desktop.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QTranslator translator;
    gl7::ui::InstallRussianTranslations(translator);
    const QString out = argv[1];

    // Nothing of the user's own history or choices in the pictures.
    gl7::test::TempDir dir;
    gl7::test::ScopedEnv portDir("GL7_PORT_DIR", dir.Path().string());
    gl7::test::ScopedEnv dataHome("XDG_DATA_HOME", (dir.Path() / "data").string());
    gl7::test::ScopedEnv configHome("XDG_CONFIG_HOME", (dir.Path() / "config").string());
    // Every device lives as long as the whole set of pictures takes, a silent
    // device's minute included.
    const std::chrono::milliseconds simDeadline(400000);
    gl7::test::SimProcess sim(dir.Path().string(), "COM1", {"--write-time", "10"}, simDeadline);
    // Two more devices for the several-devices window, slower than the first.
    gl7::test::SimProcess second(dir.Path().string(), "COM2", {"--write-time", "25"}, simDeadline);
    gl7::test::SimProcess third(dir.Path().string(), "COM3", {"--write-time", "45"}, simDeadline);
    // One that never answers and one on an RS-485 bus, for the programmer
    // dialog's pictures; stopped (their ports gone) before the several-devices
    // window lists the ports.
    gl7::test::SimProcess silent(dir.Path().string(), "COM4", {"--start", "silent"}, simDeadline);
    gl7::test::SimProcess bus(dir.Path().string(), "COM5", {"--mode", "rs485"}, simDeadline);

    QDir(kSampleFolder).removeRecursively();
    QDir().mkpath(kSampleFolder);
    const auto write = [](const QString& name, const std::vector<std::uint8_t>& bytes) {
        QFile file(QString(kSampleFolder) + "/" + name);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
        return file.fileName();
    };
    const QString memo = VoiceMemo(dir.Path().string());
    const QString refused = write("Запись с телефона.wav", Sound(1000, 2));
    const QString message = QString(kSampleFolder) + "/Объявление (ГЛ-7).wav";

    gl7::SharedState state;
    gl7::SystemSerial serial;
    gl7::ui::ProgramWindows windows(state, serial);
    auto& main = windows.mainWindow;
    auto& dialog = windows.programmer;
    auto& several = windows.several;
    QString next = refused;
    main.SetFileChooser([&next] { return std::optional<QString>(next); });
    main.show();

    auto* fileMenu = gl7::test::Child<QMenu>(main.menuBar(), "FileMenu");
    const auto item = [&main](const char* name) {
        return gl7::test::Child<QAction>(main.menuBar(), name);
    };
    const auto chip = [&main](const char* name) {
        return gl7::test::Child<QRadioButton>(main.centralWidget(), name);
    };
    const auto inDialog = [&dialog](const char* name) {
        return gl7::test::Child<QWidget>(&dialog, name);
    };

    const auto ports = [&inDialog] { return qobject_cast<QComboBox*>(inDialog("ComboBox1")); };
    const auto choosePort = [&ports](const char* port) {
        ports()->setCurrentIndex(ports()->findText(port));
        emit ports()->activated(ports()->currentIndex());
    };
    const auto dialogUp = [&dialog, &ports] { return dialog.isVisible() && ports()->count() > 0; };
    const auto outcomeShown = [&main, &dialog](const char* start) {
        const auto* label = gl7::test::Child<QLabel>(&main, "OutcomeLabel");
        return dialog.isHidden() && label->isVisible() && label->text().startsWith(start);
    };

    bool startShot = false;
    // Four minutes: the silent device's minute is one of them.
    gl7::test::UiDriver driver(std::chrono::seconds(240));
    driver
        .When(
            "main window shown", [&] { return main.isVisible(); },
            [&] {
                Shoot(out + "/0-start.png", {&main});
                startShot = true;
            })
        .When(
            // Shoot lets events run while it waits for the frame: the next
            // step must not start in it.
            "start window shot", [&] { return startShot; },
            [&] { main.menuBar()->setActiveAction(fileMenu->menuAction()); })
        .When(
            "file menu open", [&] { return fileMenu->isVisible(); },
            [&] {
                Shoot(out + "/1-file-menu.png", {&main, fileMenu});
                fileMenu->hide();
                main.menuBar()->setActiveAction(nullptr);
                item("PrepareMessageAction")->trigger();
            })
        .When(
            "open dialog", [] { return Modal<QFileDialog>("PrepareOpenDialog") != nullptr; },
            [&] {
                auto* open = Modal<QFileDialog>("PrepareOpenDialog");
                gl7::test::Child<QLineEdit>(open, "fileNameEdit")->setText(memo);
                static_cast<QDialog*>(open)->accept();  // QFileDialog's own is protected
            })
        .When(
            "preparing",
            [] {
                const auto* progress = Modal<QProgressDialog>("PrepareProgress");
                return progress != nullptr && progress->value() >= 15;
            },
            [&] {
                auto* progress = Modal<QProgressDialog>("PrepareProgress");
                Shoot(out + "/2-preparing.png", {progress});
                if (Modal<QProgressDialog>("PrepareProgress") != progress) {
                    std::fprintf(stderr, "the conversion ended before its picture\n");
                    failed = true;
                }
            })
        .When(
            "save dialog", [] { return Modal<QFileDialog>("PrepareSaveDialog") != nullptr; },
            [&] {
                auto* save = Modal<QFileDialog>("PrepareSaveDialog");
                if (save->selectedFiles().value(0) != message) {
                    std::fprintf(stderr, "the save dialog proposes %s\n",
                                 qPrintable(save->selectedFiles().value(0)));
                    failed = true;
                }
                static_cast<QDialog*>(save)->accept();
            })
        .When(
            "summary", [] { return Modal<QMessageBox>("PrepareSummary") != nullptr; },
            [&] {
                auto* summary = Modal<QMessageBox>("PrepareSummary");
                Shoot(out + "/2b-prepared.png", {summary});
                summary->button(QMessageBox::Ok)->click();
            })
        .When(
            "message accepted",
            [&] {
                return QApplication::activeModalWidget() == nullptr &&
                       main.windowTitle() == message;
            },
            [&] {
                // Right after preparing: the trimmed ends greyed beside the
                // waveform.
                Shoot(out + "/3-file-accepted.png", {&main});
                // The operator tries chip 4 first: the message is too long.
                chip("RadioButton4")->click();
            })
        .When(
            "chip 4 chosen, the trimmed ends gone",
            [&] {
                return chip("RadioButton4")->isChecked() &&
                       !gl7::test::Child<gl7::ui::WaveformView>(&main, "MessageWaveform")
                            ->ShowingTrimmed();
            },
            [&] {
                Shoot(out + "/3b-flash-map-chip-4.png", {&main});
                item("N4")->trigger();
            })
        .When(
            "length question", [&] { return Box() != nullptr; },
            [&] {
                Shoot(out + "/4-length-question.png", {Box()});
                gl7::test::Child<QPushButton>(Box(), "CancelWrite")->click();
                chip("RadioButton2")->click();
                item("N4")->trigger();
            })
        .When("dialog up", dialogUp,
              [&] {
                  auto* speeds = qobject_cast<QComboBox*>(inDialog("ComboBox2"));
                  speeds->setCurrentIndex(speeds->findText("500000"));
                  emit speeds->activated(speeds->currentIndex());
                  choosePort("COM1");
                  Shoot(out + "/5-programmer-ready.png", {&dialog});
                  qobject_cast<QPushButton*>(inDialog("Button1"))->click();
              })
        .When(
            "writing",
            [&] { return qobject_cast<QProgressBar*>(inDialog("ProgressBar1"))->value() >= 40; },
            [&] { Shoot(out + "/6-programmer-writing.png", {&dialog}); })
        .When(
            "written",
            [&] {
                return dialog.isHidden() &&
                       !gl7::test::Child<QLabel>(&main, "OutcomeLabel")->text().isEmpty();
            },
            [&] {
                Shoot(out + "/7-outcome.png", {&main});
                item("N3")->trigger();
            })
        .When("bus dialog up", dialogUp,
              [&] {
                  choosePort("COM5");
                  Shoot(out + "/5b-programmer-rs485.png", {&dialog});
                  qobject_cast<QPushButton*>(inDialog("Button2"))->click();
              })
        .When(
            "bus dialog closed", [&] { return dialog.isHidden(); }, [&] { item("N4")->trigger(); })
        .When("dialog up for the silent device", dialogUp,
              [&] {
                  choosePort("COM4");
                  qobject_cast<QPushButton*>(inDialog("Button1"))->click();
              })
        .When(
            "a minute of silence", [&] { return inDialog("GiveUpButton")->isVisible(); },
            [&] {
                Shoot(out + "/6b-programmer-no-answer.png", {&dialog});
                qobject_cast<QPushButton*>(inDialog("GiveUpButton"))->click();
            })
        .When(
            "given up", [&] { return outcomeShown("Отменено"); },
            [&] {
                Shoot(out + "/7c-outcome-cancelled.png", {&main});
                chip("RadioButton4")->click();
                item("N4")->trigger();
            })
        .When(
            "length question again", [&] { return Box() != nullptr; },
            [&] {
                // The first seconds of the message, from chip 4 to the end.
                for (QAbstractButton* button : Box()->buttons()) {
                    if (button->text().startsWith("Записать первые")) {
                        button->click();
                    }
                }
            })
        .When("dialog up for the cut-short write", dialogUp,
              [&] {
                  choosePort("COM1");
                  qobject_cast<QPushButton*>(inDialog("Button1"))->click();
              })
        .When(
            "cut short", [&] { return outcomeShown("Обрезано"); },
            [&] {
                Shoot(out + "/7b-outcome-cut-short.png", {&main});
                chip("RadioButton2")->click();  // the whole message again
                item("N2")->trigger();
            })
        .When(
            "refusal box", [&] { return Box() != nullptr; },
            [&] {
                Shoot(out + "/8-refusal.png", {Box()});
                Box()->button(QMessageBox::Ok)->click();
            })
        .When(
            "refusal answered", [] { return QApplication::activeModalWidget() == nullptr; },
            [&] { Drop(&main, refused); })
        .When(
            "offer to prepare", [] { return Modal<QMessageBox>("PrepareOffer") != nullptr; },
            [&] {
                auto* offer = Modal<QMessageBox>("PrepareOffer");
                Shoot(out + "/9-prepare-offer.png", {offer});
                ButtonOf(offer, "Отмена")->click();
            })
        .When(
            "offer answered", [] { return QApplication::activeModalWidget() == nullptr; },
            [&] { item("HistoryAction")->trigger(); })
        .When(
            "journal",
            [] {
                const QWidget* up = QApplication::activeModalWidget();
                return up != nullptr && up->objectName() == "HistoryDialog";
            },
            [&] {
                QWidget* journal = QApplication::activeModalWidget();
                Shoot(out + "/10-journal.png", {journal});
                journal->close();
                silent.Stop();
                bus.Stop();
                item("WriteSeveralAction")->trigger();
            })
        .When(
            "several devices", [&] { return several.isVisible() && several.RowCount() == 3; },
            [&] {
                auto* speeds = gl7::test::Child<QComboBox>(&several, "SpeedList");
                speeds->setCurrentIndex(speeds->findText("500000"));
                gl7::test::Child<QPushButton>(&several, "WriteAll")->click();
            })
        .When(
            "the first device done, the others writing",
            [&] {
                const auto* table = gl7::test::Child<QTableWidget>(&several, "DeviceTable");
                const auto* slowest = qobject_cast<QProgressBar*>(
                    table->cellWidget(2, gl7::ui::SeveralDevicesWindow::kProgressColumn));
                return !table->item(0, gl7::ui::SeveralDevicesWindow::kResultColumn)
                            ->text()
                            .isEmpty() &&
                       slowest->value() >= 20;
            },
            [&] {
                Shoot(out + "/11-several-devices.png", {&several});
                gl7::test::Child<QPushButton>(&several, "StopAll")->click();
            })
        .When(
            "several devices stopped", [&] { return !several.Writing(); },
            [&] { several.close(); });
    driver.RunUntilDone(240);
    QDir(kSampleFolder).removeRecursively();
    if (!driver.Done()) {
        std::fprintf(stderr, "stopped at: %s\n", driver.Pending().c_str());
        return 1;
    }
    return failed ? 1 : 0;
}
