#include "gui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <cstring>

namespace gl7::ui {
namespace {

// Qt's Russian texts leave "OK" in Latin letters; a Russian desktop shows ОК.
class RussianOk : public QTranslator {
  public:
    QString translate(const char*, const char* sourceText, const char*, int) const override {
        if (sourceText != nullptr &&
            (std::strcmp(sourceText, "OK") == 0 || std::strcmp(sourceText, "&OK") == 0)) {
            return QString::fromUtf8("ОК");
        }
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

bool InstallRussianTranslations(QTranslator& translator) {
#ifdef _WIN32
    // Inside the program: the static Qt would look under its build folder.
    const QString folder = ":/translations";
#else
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
    if (!translator.load("qtbase_ru", folder) ||
        !QCoreApplication::installTranslator(&translator)) {
        return false;
    }
    static RussianOk ok;
    return QCoreApplication::installTranslator(&ok);
}

}  // namespace gl7::ui
