/*
 * Sets the start values and turns the window's chip and bus address choices into the write's start
 * address, capacity and bus address.
 */
#include "core/StartupChoices.h"

#include <algorithm>
#include <stdexcept>

namespace gl7 {

void ApplyStartDefaults(SessionState& state) {
    // Selecting the list's first entry is the window's part; its value is this.
    state.BusAddress = kBusAddressN1;
    state.PortBaud = kStartBaud;
    state.RequestedBaud = kStartBaud;
}

void ChooseChip(OperatorChoices& choices, int chip) {
    if (chip < 1 || chip > kChipCount) {
        throw std::out_of_range("chip number must be 1 to 4");
    }
    const auto index = static_cast<std::uint32_t>(chip - 1);
    // Chip 2 gives StartAddress = kChipSize and Capacity = kFlashSize - kChipSize: room from that
    // chip's start to the flash's end.
    choices.StartAddress = index * kChipSize;
    choices.Capacity = kFlashSize - choices.StartAddress;
}

int ChipAt(std::uint32_t startAddress) {
    // Any address past the last chip's start is clamped to chip kChipCount.
    return std::clamp(static_cast<int>(startAddress / kChipSize) + 1, 1, kChipCount);
}

void ChooseBusAddress(OperatorChoices& choices, int selectedIndex) {
    choices.BusAddress = selectedIndex == 0 ? kBusAddressN1 : kBusAddressN2;
}

}  // namespace gl7
