// Makes the pictures in docs/: run by scripts/screenshots.sh on an X server
// with a window manager, against gl7sim.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>

#include <cstdio>
#include <memory>

#include "gui/ErrorReport.h"
#include "gui/ProgramWindows.h"
#include "gui/Translations.h"
#include "serial/PosixSerial.h"
#include "tests/gui/UiDriver.h"
#include "tests/gui/Widgets.h"
#include "tests/support/EnvVar.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace {

void Shoot(const QString& path) {
    // Let the windows paint and the X server show it.
    QElapsedTimer painted;
    painted.start();
    while (painted.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
    }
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

    gl7::test::TempDir dir;
    gl7::test::ScopedEnv portDir("GL7_PORT_DIR", dir.Path().string());
    gl7::test::SimProcess sim(dir.Path().string(), "COM1", {"--write-time", "60"});
    gl7::test::WavBuilder wav;
    wav.samples = 30000;
    const QString sound = QString::fromStdString(dir.Write("Сообщение 1.wav", wav.Build()));
    gl7::test::WavBuilder stereo;
    stereo.channels = 2;
    stereo.blockAlign = 2;
    const QString refused = QString::fromStdString(dir.Write("stereo.wav", stereo.Build()));

    gl7::SharedState state;
    gl7::PosixSerial serial;
    gl7::ui::ProgramWindows windows(state, serial);
    auto& form1 = windows.mainWindow;
    auto& form2 = windows.programmer;
    QString next = sound;
    form1.SetFileChooser([&next] { return std::optional<QString>(next); });
    form1.show();

    gl7::test::UiDriver driver;
    driver
        .When(
            "main window shown", [&] { return form1.isVisible(); },
            [&] {
                gl7::test::Child<QAction>(form1.menuBar(), "N2")->trigger();
                QTimer::singleShot(300, [&] {
                    Shoot(out + "/main-window.png");
                    next = refused;
                    gl7::test::Child<QAction>(form1.menuBar(), "N2")
                        ->trigger();  // the refusal box: shot below, then OK
                });
            })
        .When(
            "refusal box",
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
            [&] {
                QTimer::singleShot(300, [&] {
                    Shoot(out + "/refusal.png");
                    qobject_cast<QMessageBox*>(QApplication::activeModalWidget())
                        ->button(QMessageBox::Ok)
                        ->click();
                    gl7::test::Child<QAction>(form1.menuBar(), "N4")->trigger();
                });
            })
        .When(
            "dialog up",
            [&] {
                return form2.isVisible() &&
                       gl7::test::Child<QComboBox>(&form2, "ComboBox1")->count() > 0;
            },
            [&] {
                gl7::test::Child<QComboBox>(&form2, "ComboBox1")->setCurrentIndex(0);
                emit gl7::test::Child<QComboBox>(&form2, "ComboBox1")->activated(0);
                gl7::test::Child<QPushButton>(&form2, "Button1")->click();
            })
        .When(
            "writing",
            [&] { return gl7::test::Child<QProgressBar>(&form2, "ProgressBar1")->value() >= 30; },
            [&] {
                Shoot(out + "/programmer-autonomous.png");

                gl7::test::Child<QPushButton>(&form2, "Button2")->click();
            });
    driver.RunUntilDone(60);
    const bool done = driver.Done();
    if (!done) {
        std::fprintf(stderr, "stopped at: %s\n", driver.Pending().c_str());
    }
    return done ? 0 : 1;
}
