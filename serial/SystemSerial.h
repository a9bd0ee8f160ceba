#pragma once

// The serial service of the system the program runs on.
#ifdef _WIN32
#include "serial/Win32Serial.h"
#else
#include "serial/PosixSerial.h"
#endif

namespace gl7 {

#ifdef _WIN32
using SystemSerial = Win32Serial;
#else
using SystemSerial = PosixSerial;
#endif

}  // namespace gl7
