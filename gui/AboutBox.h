#pragma once

#include <QString>

class QMenuBar;
class QWidget;

namespace gl7::ui {

// The "Справка" menu with "О программе...": the program's name and version
// (the same as `gl7writer --version`, the package's and the Windows
// archive's), what it does, its licence and the libraries it is built on.
void AddHelpMenu(QMenuBar* menuBar, QWidget* owner);

// The about box's text, for the box and for tests.
QString AboutText();

}  // namespace gl7::ui
