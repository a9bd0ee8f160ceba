#pragma once

#include <QTranslator>

namespace gl7::ui {

// Loads Qt's own Russian texts into `translator` and installs it, so that the
// standard buttons read Да, Нет and ОК. False when they are not installed.
bool InstallRussianTranslations(QTranslator& translator);

}  // namespace gl7::ui
