/*
 * Works out how much of a sound file fits into the flash from a start address and says it in the
 * operator's words. FitInFlash computes the bytes, seconds and highest whole-file chip;
 * FlashFitText combines these with the chip the start address lies on, formatting seconds through
 * SecondsText with a decimal comma.
 */
#include "core/FlashFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/StartupChoices.h"

namespace gl7 {

FlashFit FitInFlash(std::uint32_t totalLength, std::uint32_t dataSize, std::uint32_t sampleRate,
                    std::uint32_t startAddress) {
    FlashFit fit;
    // A start at or past the end of the flash leaves no room instead of wrapping the unsigned
    // subtraction.
    const std::uint32_t room = startAddress < kFlashSize ? kFlashSize - startAddress : 0;
    fit.bytesThatFit = std::min(totalLength, room);
    const std::uint32_t notSound = totalLength > dataSize ? totalLength - dataSize : 0;
    // Example: totalLength 72044, dataSize 72000, rate 8000, start 0x30000: room 65536, notSound
    // 44, soundInside 65492, so 8.1865 s of 9 s fit.
    const std::uint32_t soundInside =
        fit.bytesThatFit > notSound ? std::min(dataSize, fit.bytesThatFit - notSound) : 0;
    // A zero rate leaves both second figures at 0 instead of dividing by zero.
    if (sampleRate != 0) {
        fit.soundSeconds = static_cast<double>(dataSize) / sampleRate;
        fit.secondsThatFit = static_cast<double>(soundInside) / sampleRate;
    }
    // Starting at chip c leaves kFlashSize - (c-1)*kChipSize bytes; counting down finds the
    // highest chip that holds it all. 72044 bytes: chip 4 has 65536, too few; chip 3 has 131072,
    // so 3. Above 262144 bytes it stays 0.
    for (int chip = kChipCount; chip >= 1; --chip) {
        if (totalLength <= kFlashSize - static_cast<std::uint32_t>(chip - 1) * kChipSize) {
            fit.lastWholeChip = chip;
            break;
        }
    }
    return fit;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    std::string result = text;
    // "%.2f" has already rounded to hundredths; only the separator changes, 5.94 becoming "5,94".
    std::replace(result.begin(), result.end(), '.', ',');
    return result;
}

std::string FlashFitText(const FlashFit& fit, std::uint32_t startAddress) {
    const int chip = ChipAt(startAddress);
    // What fits is rounded down: the operator must not be promised a
    // hundredth of a second that is not written.
    const double fitting = std::floor(fit.secondsThatFit * 100.0) / 100.0;
    std::string text = "С микросхемы " + std::to_string(chip) + " войдут первые " +
                       SecondsText(fitting) + " с звучания из " + SecondsText(fit.soundSeconds) +
                       " с: запись остановится у конца Flash, остальное записано не будет.";
    switch (fit.lastWholeChip) {
        case 0:
            text += " Целиком файл не войдет ни с одной микросхемы.";
            break;
        case 1:
            text += " Целиком файл войдет, если начать с микросхемы 1.";
            break;
        case 2:
            text += " Целиком файл войдет, если начать с микросхемы 1 или 2.";
            break;
        case 3:
            text += " Целиком файл войдет, если начать с микросхемы 1, 2 или 3.";
            break;
        // Reached for 4, the only other value FitInFlash sets.
        default:
            text += " Целиком файл войдет с любой микросхемы.";
            break;
    }
    return text;
}

}  // namespace gl7
