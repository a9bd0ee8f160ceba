#pragma once

#include <cstdint>
#include <string>

#include "core/SerialTypes.h"

namespace gl7 {

// The settings text for a line at `baud`: "baud=N parity=n data=8 stop=1 octs=off".
std::string BuildDcbText(std::int32_t baud);

// The settings builder: sets in `settings` what `text` names and leaves the
// rest as it was. Understands blank-separated key=value pairs: baud (a whole
// number above 0), parity (n, e, o, m, s), data (5 to 8), stop (1, 1.5, 2),
// octs (on, off). Anything else, or a value it cannot read, refuses the whole
// text and changes nothing.
bool BuildCommDcb(const std::string& text, SerialControlBlock& settings);

}  // namespace gl7
