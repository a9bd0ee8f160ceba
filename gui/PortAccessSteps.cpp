#include "gui/PortAccessSteps.h"

#include "serial/PortOpenFailureText.h"

namespace gl7::ui {

QString PortOpenFailureMessage(const PortOpenError& error) {
#ifndef _WIN32
    // Serial devices belong to the dialout group on Debian and its kin;
    // membership takes effect at the next login.
    if (error.cause == PortOpenFailure::PermissionDenied) {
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
