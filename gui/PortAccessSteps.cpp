/*
 * Turns serial-port facts into what the windows show. A scan yields the ports that open, each
 * paired with its device file for the tooltip. A failed open becomes readable text, and on
 * non-Windows builds a permission failure is replaced by numbered steps.
 */
#include "gui/PortAccessSteps.h"

#include "serial/PortAccess.h"
#include "serial/PortNames.h"
#include "serial/PortOpenFailureText.h"

namespace gl7::ui {

QList<ListedPort> PortsThatOpen(SerialService& serial, std::int32_t baud) {
    PortState port;
    port.PortBaud = baud;
    QList<ListedPort> listed;
    for (const std::string& entry : PortAccess(port, serial).ScanPorts()) {
        listed.push_back({QString::fromStdString(entry),
                          QString::fromStdString(DeviceFileForPortName(entry).value_or(""))});
    }
    return listed;
}

QString PortOpenFailureMessage(const PortOpenError& error) {
#ifndef _WIN32
    // Serial devices belong to the dialout group on Debian and its kin;
    // membership takes effect at the next login.
    if (error.cause == PortOpenFailure::PermissionDenied) {
        // The device file is named in parentheses only when the error carries one; otherwise the
        // sentence goes straight to its full stop.
        const QString where = error.deviceFile.empty()
                                  ? QString()
                                  : " (" + QString::fromStdString(error.deviceFile) + ")";
        return "Нет доступа к порту" + where +
               ".\r\n"
               "Чтобы получить доступ, добавьте пользователя в группу dialout:\r\n"
               "1. Выполните в терминале команду\r\n"
               "sudo usermod -aG dialout $USER\r\n"
               "2. Выйдите из системы и войдите заново (группа действует с нового входа).";
    }
#endif
    return QString::fromStdString(PortOpenFailureText(error));
}

}  // namespace gl7::ui
