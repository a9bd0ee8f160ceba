#pragma once

#include <string>

#include "core/SerialTypes.h"

namespace gl7 {

// Why a port did not open, in the operator's language, on one line: what is
// wrong and, where the operator can do something about it, what to do. Empty
// for PortOpenFailure::None.
std::string PortOpenFailureText(const PortOpenError& error);

// Why an open port stopped working (a read or write failed with the system's
// error `systemError`, 0 when unknown), on one line: "Связь с портом потеряна:
// Input/output error."
std::string PortLostText(int systemError);

// A short name of the cause that stays the same across versions and languages,
// for scripts: "no_such_port", "held_by_another", "permission_denied",
// "not_a_serial_port", "system_console", "other"; "" for None.
const char* PortOpenFailureName(PortOpenFailure cause);

}  // namespace gl7
