#pragma once

#include <QString>

#include "core/SerialTypes.h"

namespace gl7::ui {

// Why a port did not open, for a window, where there is room for the steps to
// take: on lines of their own (CR LF between them), each command on a line by
// itself so it can be copied whole. Where there is no step to take it is the
// one-line cause text gl7tool prints.
QString PortOpenFailureMessage(const PortOpenError& error);

}  // namespace gl7::ui
