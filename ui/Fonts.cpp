/*
 * Returns MS Sans Serif when it is installed, otherwise the system's general font, sized in pixels
 * with a sans-serif fallback hint.
 */
#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace gl7::ui {

QFont DesignFont(int pixelHeight) {
    QFont font = QFontDatabase::families().contains("MS Sans Serif")
                     ? QFont("MS Sans Serif")
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace gl7::ui
