// The program: the main window, the programmer dialog and the event loop.
#include <QApplication>
#include <QTranslator>

#include "core/SharedState.h"
#include "gui/ErrorReport.h"
#include "gui/ProgramWindows.h"
#include "gui/Translations.h"
#include "serial/SystemSerial.h"

int main(int argc, char** argv) {
    // The GStreamer backend plays without a sound server; others may not.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
    QApplication app(argc, argv);
    // The program's own name names its folders (the history log, the
    // remembered choices); the operator sees the title in every caption.
    QApplication::setApplicationName("gl7writer");

    // Standard buttons in Russian: Да, Нет, ОК.
    QTranslator translator;
    gl7::ui::InstallRussianTranslations(translator);

    gl7::SharedState state;
    gl7::SystemSerial serial;
    gl7::ui::ProgramWindows windows(state, serial);
    windows.mainWindow.show();
    return QApplication::exec();
}
