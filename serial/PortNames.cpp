/*
 * Reads a port number out of a COM name and decides which device file a name opens; the per-number
 * mapping is the platform's DeviceFileForPortNumber.
 */
#include "serial/PortNames.h"

#include <cctype>

#include "core/SerialTypes.h"

namespace gl7 {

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
    // A COM name never falls through to the path test: an unmapped number, such as COM200 on Linux
    // without GL7_PORT_DIR, gives nothing.
    if (const auto number = PortNumberOfName(name)) {
        return DeviceFileForPortNumber(*number);
    }
    if (IsDevicePath(name)) {
        return name;
    }
    return std::nullopt;
}

}  // namespace gl7
