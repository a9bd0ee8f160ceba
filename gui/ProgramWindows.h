#pragma once

#include "core/SharedState.h"
#include "serial/SerialService.h"
#include "gui/SoundPreview.h"
#include "gui/TForm1.h"
#include "gui/TForm2.h"

namespace gl7::ui {

// The two windows of the program, made in the start order and wired: the main
// window first (its creation applies the start defaults), then the programmer
// dialog, hidden, which closes and reopens the main window's preview.
struct ProgramWindows {
    ProgramWindows(SharedState& state, SerialService& serial) : form1(state), form2(state, serial, &form1) {
        form1.SetProgrammer(&form2);
        form2.closePreview = [this] { form1.Preview().Close(); };
        form2.openPreview = [this] { form1.OpenPreview(); };
    }

    TForm1 form1;
    TForm2 form2;
};

}  // namespace gl7::ui
