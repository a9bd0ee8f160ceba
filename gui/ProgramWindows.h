#pragma once

#include "core/SharedState.h"
#include "gui/MainWindow.h"
#include "gui/ProgrammerDialog.h"
#include "gui/RememberedChoices.h"
#include "gui/RunHistory.h"
#include "gui/RunRecord.h"
#include "gui/SeveralDevicesWindow.h"
#include "gui/SoundPreview.h"
#include "serial/SerialService.h"

namespace gl7::ui {

// The windows of the program, made in the start order and wired: the main
// window first (its creation applies the start defaults and the remembered
// choices), then the programmer dialog, hidden, which closes and reopens the
// main window's preview and tells it how each run ended, and the window that
// writes several devices at once, hidden as well.
struct ProgramWindows {
    ProgramWindows(SharedState& state, SerialService& serial)
        : mainWindow(state, choices, history),
          programmer(state, serial, choices, &mainWindow),
          several(state, serial, history, &mainWindow) {
        mainWindow.SetProgrammer(&programmer);
        mainWindow.SetSeveralDevices(&several);
        several.closePreview = [this] { mainWindow.Preview().Close(); };
        several.openPreview = [this] { mainWindow.OpenPreview(); };
        programmer.closePreview = [this] { mainWindow.Preview().Close(); };
        programmer.openPreview = [this] { mainWindow.OpenPreview(); };
        programmer.Recorder().recorded = [this](const RunRecord& record) {
            mainWindow.RecordRun(record);
        };
    }

    RememberedChoices choices;
    RunHistory history;
    MainWindow mainWindow;
    ProgrammerDialog programmer;
    SeveralDevicesWindow several;
};

}  // namespace gl7::ui
