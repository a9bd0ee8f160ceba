#pragma once

#include <QList>
#include <QString>

#include <cstdint>

#include "core/SerialTypes.h"
#include "serial/SerialService.h"

namespace gl7::ui {

// Why a port did not open, for a window, where there is room for the steps to
// take: on lines of their own (CR LF between them), each command on a line by
// itself so it can be copied whole. Where there is no step to take it is the
// one-line cause text gl7tool prints.
QString PortOpenFailureMessage(const PortOpenError& error);

// A port that opens, as the port lists show it: its entry ("COM3") and the
// device file it stands for, shown as its tooltip.
struct ListedPort {
    QString entry;
    QString deviceFile;
};

// The ports COM1 to COM255 that open at `baud` with the line settings, in
// order; none is left open.
QList<ListedPort> PortsThatOpen(SerialService& serial, std::int32_t baud);

}  // namespace gl7::ui
