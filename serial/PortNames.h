#pragma once

#include <optional>
#include <string>

namespace gl7 {

inline constexpr int kFirstPortNumber = 1;
inline constexpr int kLastPortNumber = 255;

// The device file behind port COMn (1 to 255), or nothing when the number is
// not mapped.
// - Linux: with GL7_PORT_DIR set, COMn is $GL7_PORT_DIR/COMn and nothing
//   else; otherwise COM1-32 are /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31 and
//   COM65-96 /dev/ttyACM0-31.
// - Windows: COMn is \\.\COMn for every number; GL7_PORT_DIR is not looked at.
std::optional<std::string> DeviceFileForPortNumber(int number);

// The port number in a port name: "COM3", "\\.\COM3" and "\\.\Com3" all give
// 3 (the "COM" is read without regard to case). Nothing for other names.
std::optional<int> PortNumberOfName(const std::string& name);

// Whether `name` names a device by its own path and opens as it stands: an
// absolute or relative path (a name with a slash) on Linux, a name in the device namespace
// (\\.\...) on Windows.
bool IsDevicePath(const std::string& name);

// The device file that opening `name` means: a port name through the mapping
// above, a device path as it stands, nothing otherwise.
std::optional<std::string> DeviceFileForPortName(const std::string& name);

}  // namespace gl7
