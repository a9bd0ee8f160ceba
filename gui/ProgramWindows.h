#pragma once

#include "core/SharedState.h"
#include "gui/MainWindow.h"
#include "gui/ProgrammerDialog.h"
#include "gui/SoundPreview.h"
#include "serial/SerialService.h"

namespace gl7::ui {

// The two windows of the program, made in the start order and wired: the main
// window first (its creation applies the start defaults), then the programmer
// dialog, hidden, which closes and reopens the main window's preview.
struct ProgramWindows {
    ProgramWindows(SharedState& state, SerialService& serial)
        : mainWindow(state), programmer(state, serial, &mainWindow) {
        mainWindow.SetProgrammer(&programmer);
        programmer.closePreview = [this] { mainWindow.Preview().Close(); };
        programmer.openPreview = [this] { mainWindow.OpenPreview(); };
    }

    MainWindow mainWindow;
    ProgrammerDialog programmer;
};

}  // namespace gl7::ui
