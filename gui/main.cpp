// The program: the main window, the programmer dialog and the event loop.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QTranslator>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/SharedState.h"
#include "gl7version.h"
#include "gui/ErrorReport.h"
#include "gui/ProgramWindows.h"
#include "gui/Translations.h"
#include "serial/SystemSerial.h"

namespace {

constexpr const char* kHelp =
    "Usage: gl7writer [FILE]\n"
    "Writes a speech message (an 8-bit mono PCM WAV file) into a GL-7 device over a\n"
    "serial line: the main window and the programmer dialog. FILE, when given, is\n"
    "opened as if chosen with \"Файл\" -> \"Выбрать файл...\".\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "  --scan-speed=BAUD  for tests only: the port list tries the ports at BAUD\n"
    "                 instead of 10417 (Wine cannot make 10417)\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are taken as every Qt program takes them.\n"
    "\n"
    "Environment:\n"
    "  GL7_PORT_DIR   COMn is $GL7_PORT_DIR/COMn when set; otherwise COM1-32 are\n"
    "                 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31\n"
    "\n"
    "Files:\n"
    "  ~/.config/gl7writer/choices.ini       the port, speed, chip, bus address, write\n"
    "                                        mode and folder chosen last\n"
    "  ~/.local/share/gl7writer/history.log  one line per write: time, file, port, mode,\n"
    "                                        chip, speed and result\n";

// --help and --version answer before the window system is asked for: they
// work without a display (the manual page is made from them at build time).
int AnswerWithoutWindows(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            break;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("gl7writer " GL7_VERSION "\n", stdout);
            return 0;
        }
    }
    return -1;
}

// --scan-speed=BAUD, 0 when it is not given, -1 when BAUD is no speed.
std::int32_t ScanBaud(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument.startsWith("--scan-speed=")) {
            bool number = false;
            const int baud = argument.mid(13).toInt(&number);
            return number && baud > 0 ? baud : -1;
        }
    }
    return 0;
}

// The file to open: the first argument Qt left that is not an option.
QString FileArgument(const QStringList& arguments) {
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (optionsEnded || !argument.startsWith('-')) {
            return argument;
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = AnswerWithoutWindows(argc, argv); answered >= 0) {
        return answered;
    }
    // The GStreamer backend plays without a sound server; others may not.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
    QApplication app(argc, argv);
    // The program's own name names its folders (the history log, the
    // remembered choices); the operator sees the title in every caption.
    QApplication::setApplicationName("gl7writer");
    QApplication::setApplicationVersion(GL7_VERSION);
    // The desktop entry's name: the window finds its icon and menu entry by it.
    QGuiApplication::setDesktopFileName("gl7writer");

    // Standard buttons in Russian: Да, Нет, ОК.
    QTranslator translator;
    gl7::ui::InstallRussianTranslations(translator);

    gl7::SharedState state;
    gl7::SystemSerial serial;
    gl7::ui::ProgramWindows windows(state, serial);
    const std::int32_t scanBaud = ScanBaud(QApplication::arguments());
    if (scanBaud < 0) {
        std::fputs("gl7writer: --scan-speed takes a speed in baud, such as 38400\n", stderr);
        return 64;
    }
    windows.programmer.SetScanBaud(scanBaud);
    windows.several.SetScanBaud(scanBaud);
    windows.mainWindow.show();
    // A file given by the desktop ("Open with") or on the command line, once
    // the window is up, so a refusal shows over it.
    if (const QString file = FileArgument(QApplication::arguments()); !file.isEmpty()) {
        QTimer::singleShot(0, &windows.mainWindow,
                           [&windows, file] { windows.mainWindow.OpenFile(file); });
    }
    return QApplication::exec();
}
