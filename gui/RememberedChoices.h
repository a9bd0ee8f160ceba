#pragma once

#include <QSettings>
#include <QString>

#include <cstdint>
#include <optional>

namespace gl7::ui {

// The operator's choices kept from one start of the program to the next:
// the port, the speed, the chip, the bus address, the write mode and the
// folder of the last file. A value that is missing or makes no sense (edited
// by hand, from another version) reads as nothing remembered.
class RememberedChoices {
  public:
    // choices.ini in QStandardPaths::AppConfigLocation.
    static QString DefaultPath();

    // The system's own place: choices.ini at DefaultPath() on Linux, the
    // registry on Windows (HKEY_CURRENT_USER\Software\gl7writer\gl7writer).
    RememberedChoices();
    // A file of its own (tests).
    explicit RememberedChoices(const QString& path);

    // "COM3", or empty: the port last used in the write mode chosen last
    // (SetBusMode).
    QString Port() const;
    void SetPort(const QString& entry);
    std::optional<std::int32_t> Speed() const;  // one of the speed list's entries
    void SetSpeed(std::int32_t baud);
    std::optional<int> Chip() const;  // 1 to 4
    void SetChip(int chip);
    std::optional<int> BusAddressIndex() const;  // 0 (E8h) or 1 (E9h)
    void SetBusAddressIndex(int index);
    std::optional<bool> BusMode() const;  // the last write command: RS-485 or not
    void SetBusMode(bool busMode);
    QString Folder() const;
    void SetFolder(const QString& folder);

  private:
    QString PortKey() const;
    void Set(const char* key, const QVariant& value);
    std::optional<int> Whole(const char* key) const;

    mutable QSettings settings_;
};

}  // namespace gl7::ui
