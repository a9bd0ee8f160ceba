#pragma once

#include <QFont>

namespace gl7::ui {

// "MS Sans Serif" where the system has it, otherwise the system's sans-serif,
// at a character height in pixels.
QFont DesignFont(int pixelHeight);

}  // namespace gl7::ui
