// Port names on Windows: the system names every port itself, so COMn is the
// device \\.\COMn and GL7_PORT_DIR has no meaning.
#include "serial/PortNames.h"

#include "core/SerialTypes.h"

namespace gl7 {

std::optional<std::string> DeviceFileForPortNumber(int number) {
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        return std::nullopt;
    }
    // The device namespace prefix is what makes COM10 and above open at all.
    return std::string(kDevicePathPrefix) + "COM" + std::to_string(number);
}

bool IsDevicePath(const std::string& name) {
    return name.rfind(kDevicePathPrefix, 0) == 0;
}

}  // namespace gl7
