#include "gui/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

namespace gl7::ui {

QFont DesignFont(int pixelHeight) {
    if (QFontDatabase::families().contains("MS Sans Serif")) {
        QFont font("MS Sans Serif");
        font.setPixelSize(pixelHeight);
        return font;
    }
    // The usual replacements run wider than MS Sans Serif: above 13 pixels
    // the texts would no longer fit the controls' fixed sizes.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::min(pixelHeight, 13));
    return font;
}

}  // namespace gl7::ui
