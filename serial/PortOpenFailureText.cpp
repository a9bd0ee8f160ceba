/*
 * Puts a failed port open or a lost port into one Russian sentence for the operator, and a cause
 * into a fixed English name for scripts. Where adds the device file in parentheses when the name
 * led to one, so each sentence says which device it means.
 */
#include "serial/PortOpenFailureText.h"

#include "serial/SystemErrorText.h"

namespace gl7 {
namespace {

// " (/dev/ttyUSB0)" when the port name led to a device file.
std::string Where(const PortOpenError& error) {
    return error.deviceFile.empty() ? "" : " (" + error.deviceFile + ")";
}

}  // namespace

std::string PortOpenFailureText(const PortOpenError& error) {
    switch (error.cause) {
        case PortOpenFailure::None:
            return "";
        case PortOpenFailure::NoSuchPort:
            // No device file means the name mapped to none, as when Open found no file for the
            // port name.
            if (error.deviceFile.empty()) {
                return "Порт не найден: этому номеру не соответствует ни одно устройство.";
            }
            return "Порт не найден: нет устройства " + error.deviceFile + ".";
        case PortOpenFailure::HeldByAnother:
            return "Порт занят другой программой" + Where(error) + ".";
        case PortOpenFailure::PermissionDenied:
#ifdef _WIN32
            // Windows gets no group advice: the dialout remedy holds only for Linux devices.
            return "Нет доступа к порту" + Where(error) + ".";
#else
            // Serial devices belong to the dialout group on Debian and its kin;
            // membership takes effect at the next login.
            return "Нет доступа к порту" + Where(error) +
                   ": добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) "
                   "и войдите в систему заново.";
#endif
        case PortOpenFailure::NotASerialPort:
            return "Это не последовательный порт" + Where(error) + ".";
        case PortOpenFailure::SystemConsole:
            return "Это системная консоль" + Where(error) + ", программа её не открывает.";
        case PortOpenFailure::Other:
            // Other leaves the switch for the generic text below, as does any value outside the
            // listed causes.
            break;
    }
    // A systemError of 0 adds no reason: with device /dev/ttyS4 the text is "Порт не открывается
    // (/dev/ttyS4).".
    std::string reason = error.systemError != 0 ? SystemErrorText(error.systemError) : "";
    return "Порт не открывается" + Where(error) + (reason.empty() ? "." : ": " + reason + ".");
}

std::string PortLostText(int systemError) {
    const std::string reason = systemError != 0 ? SystemErrorText(systemError) : "";
    return "Связь с портом потеряна" + (reason.empty() ? std::string(".") : ": " + reason + ".");
}

const char* PortOpenFailureName(PortOpenFailure cause) {
    switch (cause) {
        case PortOpenFailure::None:
            return "";
        case PortOpenFailure::NoSuchPort:
            return "no_such_port";
        case PortOpenFailure::HeldByAnother:
            return "held_by_another";
        case PortOpenFailure::PermissionDenied:
            return "permission_denied";
        case PortOpenFailure::NotASerialPort:
            return "not_a_serial_port";
        case PortOpenFailure::SystemConsole:
            return "system_console";
        case PortOpenFailure::Other:
            return "other";
    }
    // Reached only for a value outside the enumerators, which is then named "other".
    return "other";
}

}  // namespace gl7
