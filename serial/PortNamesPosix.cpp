// Port names on Linux: COMn is a device file of the usual serial families, or
// a name inside GL7_PORT_DIR.
#include <cstdlib>

#include "serial/PortNames.h"

namespace gl7 {
namespace {

constexpr int kPortsPerFamily = 32;
constexpr const char* kDeviceFamilies[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"};

}  // namespace

std::optional<std::string> DeviceFileForPortNumber(int number) {
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        return std::nullopt;
    }
    const std::string name = "COM" + std::to_string(number);
    // An empty value counts as unset: "/COMn" at the root is nobody's port.
    if (const char* dir = std::getenv("GL7_PORT_DIR"); dir != nullptr && *dir != '\0') {
        std::string path = dir;
        if (path.empty() || path.back() != '/') {
            path += '/';
        }
        return path + name;
    }
    const int index = number - 1;
    const int family = index / kPortsPerFamily;
    if (family >= static_cast<int>(std::size(kDeviceFamilies))) {
        return std::nullopt;
    }
    return std::string(kDeviceFamilies[family]) + std::to_string(index % kPortsPerFamily);
}

bool IsDevicePath(const std::string& name) {
    // A path, absolute or relative to the working folder; a bare word is a
    // port name.
    return name.find('/') != std::string::npos;
}

}  // namespace gl7
