#pragma once

#include <string>

namespace gl7 {

// The system's own words for one of its error numbers, without a closing full
// stop: strerror's text on Linux (errno), FormatMessage's on Windows (a Win32
// error code, in the system's language).
std::string SystemErrorText(int error);

}  // namespace gl7
