#pragma once

#include <cstdint>

#include "core/SharedState.h"

namespace gl7 {

inline constexpr std::uint32_t kChipSize = 0x10000;  // one flash chip, bytes
inline constexpr int kChipCount = 4;
inline constexpr std::uint32_t kFlashSize = kChipSize * kChipCount;  // 262144
inline constexpr std::int32_t kStartBaud = 10417;
inline constexpr std::uint8_t kBusAddressN1 = 0xE8;
inline constexpr std::uint8_t kBusAddressN2 = 0xE9;

// The main window's creation handler: the bus address list's first entry and
// the start speeds. The chip is not chosen here; the window does that when it
// is first shown.
void ApplyStartDefaults(SharedState& state);

// A chip option's click handler: writing starts at chip `chip` (1 to 4) and may
// fill everything from there to the end of chip 4. Nothing else changes.
void ChooseChip(SharedState& state, int chip);

// The chip (1 to 4) a write from `startAddress` starts on.
int ChipAt(std::uint32_t startAddress);

// The bus address list's change handler: index 0 is 0xE8, any other is 0xE9.
void ChooseBusAddress(SharedState& state, int selectedIndex);

}  // namespace gl7
