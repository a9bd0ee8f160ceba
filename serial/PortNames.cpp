#include "serial/PortNames.h"

#include <cctype>

#include "core/SerialTypes.h"
#include <cstdlib>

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

std::optional<int> PortNumberOfName(const std::string& name) {
    std::string rest = name;
    if (rest.rfind(kDevicePathPrefix, 0) == 0) {
        rest = rest.substr(kDevicePathPrefix.size());
    }
    if (rest.size() < 4 || std::toupper(static_cast<unsigned char>(rest[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(rest[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(rest[2])) != 'M') {
        return std::nullopt;
    }
    const std::string digits = rest.substr(3);
    // Decimal without leading zeros, as the names are made.
    if (digits.size() > 3 || digits[0] == '0') {
        return std::nullopt;
    }
    int number = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> DeviceFileForPortName(const std::string& name) {
    if (const auto number = PortNumberOfName(name)) {
        return DeviceFileForPortNumber(*number);
    }
    if (!name.empty() && name[0] == '/') {
        return name;
    }
    return std::nullopt;
}

}  // namespace gl7
