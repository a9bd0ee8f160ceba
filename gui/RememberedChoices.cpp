#include "gui/RememberedChoices.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

#include "core/StartupChoices.h"
#include "core/WriteChecks.h"

namespace gl7::ui {

QString RememberedChoices::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/choices.ini";
}

// A settings file of its own, named in full: Qt's default place for
// QSettings is fixed once per process, the user's folders are not.
RememberedChoices::RememberedChoices(const QString& path) : settings_(path, QSettings::IniFormat) {}

#ifdef _WIN32
RememberedChoices::RememberedChoices()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, "gl7writer", "gl7writer") {}
#else
RememberedChoices::RememberedChoices() : RememberedChoices(DefaultPath()) {}
#endif

void RememberedChoices::Set(const char* key, const QVariant& value) {
    settings_.setValue(key, value);
    settings_.sync();
}

std::optional<int> RememberedChoices::Whole(const char* key) const {
    bool ok = false;
    const int value = settings_.value(key).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The port is kept per write mode: the port of an RS-485 bus is no place for
// an autonomous write, nor the other way round. The mode is the one of the
// write command chosen last, which the main window sets before the
// programmer dialog asks for the port.
QString RememberedChoices::PortKey() const {
    return BusMode().value_or(false) ? "portRs485" : "portAuto";
}

QString RememberedChoices::Port() const {
    const QString port = settings_.value(PortKey()).toString();
    static const QRegularExpression portName("^COM([1-9][0-9]{0,2})$");
    const QRegularExpressionMatch match = portName.match(port);
    return match.hasMatch() && match.captured(1).toInt() <= 255 ? port : QString();
}

void RememberedChoices::SetPort(const QString& entry) {
    Set(PortKey().toUtf8().constData(), entry);
}

std::optional<std::int32_t> RememberedChoices::Speed() const {
    const auto speed = Whole("speed");
    if (!speed || std::find(kLineSpeeds.begin(), kLineSpeeds.end(), *speed) == kLineSpeeds.end()) {
        return std::nullopt;
    }
    return *speed;
}

void RememberedChoices::SetSpeed(std::int32_t baud) {
    Set("speed", baud);
}

std::optional<int> RememberedChoices::Chip() const {
    const auto chip = Whole("chip");
    return chip && *chip >= 1 && *chip <= kChipCount ? chip : std::nullopt;
}

void RememberedChoices::SetChip(int chip) {
    Set("chip", chip);
}

std::optional<int> RememberedChoices::BusAddressIndex() const {
    const auto index = Whole("busAddress");
    return index && (*index == 0 || *index == 1) ? index : std::nullopt;
}

void RememberedChoices::SetBusAddressIndex(int index) {
    Set("busAddress", index);
}

std::optional<bool> RememberedChoices::BusMode() const {
    const QString mode = settings_.value("mode").toString();
    if (mode == "rs485") {
        return true;
    }
    if (mode == "auto") {
        return false;
    }
    return std::nullopt;
}

void RememberedChoices::SetBusMode(bool busMode) {
    Set("mode", busMode ? "rs485" : "auto");
}

QString RememberedChoices::Folder() const {
    return settings_.value("folder").toString();
}

void RememberedChoices::SetFolder(const QString& folder) {
    Set("folder", folder);
}

}  // namespace gl7::ui
