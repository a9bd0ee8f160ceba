// Makes the pictures in docs/, in the order of a first write: run by
// scripts/screenshots.sh on an X server with a window manager, against
// gl7sim. Each picture is one window with its frame (a menu with its window).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTranslator>

#include <cstdio>
#include <memory>

#include "gui/ProgramWindows.h"
#include "gui/Translations.h"
#include "serial/SystemSerial.h"
#include "tests/gui/UiDriver.h"
#include "tests/gui/Widgets.h"
#include "tests/support/EnvVar.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace {

// The sample lives in a fixed folder, so the window titles that show its
// path are the same in every set of pictures.
constexpr const char* kSampleFolder = "/tmp/gl7-screenshots";

bool failed = false;

// Saves the screen area that `windows` cover, frames included, once they
// have painted and the X server shows them.
void Shoot(const QString& path, std::initializer_list<const QWidget*> windows) {
    QElapsedTimer painted;
    painted.start();
    while (painted.elapsed() < 400) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QRect area;
    for (const QWidget* window : windows) {
        area |= window->frameGeometry();
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                      area.width(), area.height());
    if (!shot.save(path)) {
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
    // A soft tone, so the preview has something to play.
    for (std::size_t i = 44; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(128 + ((i / 12) % 2 == 0 ? 20 : -20));
    }
    return bytes;
}

QMessageBox* Box() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots OUTPUT_DIR\n");
        return 64;
    }
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    QTranslator translator;
    gl7::ui::InstallRussianTranslations(translator);
    const QString out = argv[1];

    // Nothing of the user's own history or choices in the pictures.
    gl7::test::TempDir dir;
    gl7::test::ScopedEnv portDir("GL7_PORT_DIR", dir.Path().string());
    gl7::test::ScopedEnv dataHome("XDG_DATA_HOME", (dir.Path() / "data").string());
    gl7::test::ScopedEnv configHome("XDG_CONFIG_HOME", (dir.Path() / "config").string());
    gl7::test::SimProcess sim(dir.Path().string(), "COM1", {"--write-time", "10"});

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
    const QString sound = write("Сообщение 1.wav", Sound(99226));  // 9 s at 11025 Hz
    const QString refused = write("Запись с телефона.wav", Sound(1000, 2));

    gl7::SharedState state;
    gl7::SystemSerial serial;
    gl7::ui::ProgramWindows windows(state, serial);
    auto& main = windows.mainWindow;
    auto& dialog = windows.programmer;
    QString next = sound;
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

    gl7::test::UiDriver driver;
    driver
        .When(
            "main window shown", [&] { return main.isVisible(); },
            [&] { main.menuBar()->setActiveAction(fileMenu->menuAction()); })
        .When(
            "file menu open", [&] { return fileMenu->isVisible(); },
            [&] {
                Shoot(out + "/1-file-menu.png", {&main, fileMenu});
                fileMenu->hide();
                main.menuBar()->setActiveAction(nullptr);
                item("N2")->trigger();
                Shoot(out + "/2-file-accepted.png", {&main});
                // The operator tries chip 4 first: the message is too long.
                chip("RadioButton4")->click();
                item("N4")->trigger();
            })
        .When(
            "length question", [&] { return Box() != nullptr; },
            [&] {
                Shoot(out + "/3-length-question.png", {Box()});
                Box()->button(QMessageBox::No)->click();
                chip("RadioButton2")->click();
                item("N4")->trigger();
            })
        .When(
            "dialog up",
            [&] {
                return dialog.isVisible() &&
                       qobject_cast<QComboBox*>(inDialog("ComboBox1"))->count() > 0;
            },
            [&] {
                auto* ports = qobject_cast<QComboBox*>(inDialog("ComboBox1"));
                auto* speeds = qobject_cast<QComboBox*>(inDialog("ComboBox2"));
                speeds->setCurrentIndex(speeds->findText("500000"));
                emit speeds->activated(speeds->currentIndex());
                ports->setCurrentIndex(ports->findText("COM1"));
                emit ports->activated(ports->currentIndex());
                Shoot(out + "/4-programmer-ready.png", {&dialog});
                qobject_cast<QPushButton*>(inDialog("Button1"))->click();
            })
        .When(
            "writing",
            [&] { return qobject_cast<QProgressBar*>(inDialog("ProgressBar1"))->value() >= 40; },
            [&] { Shoot(out + "/5-programmer-writing.png", {&dialog}); })
        .When(
            "written",
            [&] {
                return dialog.isHidden() &&
                       !gl7::test::Child<QLabel>(main.statusBar(), "OutcomeLabel")
                            ->text()
                            .isEmpty();
            },
            [&] {
                Shoot(out + "/6-outcome.png", {&main});
                next = refused;
                item("N2")->trigger();
            })
        .When(
            "refusal box", [&] { return Box() != nullptr; },
            [&] {
                Shoot(out + "/7-refusal.png", {Box()});
                Box()->button(QMessageBox::Ok)->click();
            });
    driver.RunUntilDone(120);
    QDir(kSampleFolder).removeRecursively();
    if (!driver.Done()) {
        std::fprintf(stderr, "stopped at: %s\n", driver.Pending().c_str());
        return 1;
    }
    return failed ? 1 : 0;
}
