#pragma once

#include <cstdint>

#include "core/DeviceConstants.h"
#include "core/SharedState.h"

namespace gl7 {

// The main window's creation handler: the bus address list's first entry and
// the start speeds. The chip is not chosen here; the window does that when it
// is first shown.
void ApplyStartDefaults(SessionState& state);

// A chip option's click handler: writing starts at chip `chip` (1 to 4) and may
// fill everything from there to the end of chip 4. Nothing else changes.
void ChooseChip(OperatorChoices& choices, int chip);

// The chip (1 to 4) a write from `startAddress` starts on.
int ChipAt(std::uint32_t startAddress);

// The bus address list's change handler: index 0 is 0xE8, any other is 0xE9.
void ChooseBusAddress(OperatorChoices& choices, int selectedIndex);

}  // namespace gl7
