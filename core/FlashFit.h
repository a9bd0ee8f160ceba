#pragma once

#include <cstdint>
#include <string>

namespace gl7 {

// How much of an accepted sound file goes into the flash from a start
// address: what the length question tells the operator before a file that
// is too long is cut at the end of the flash.
struct FlashFit {
    std::uint32_t bytesThatFit = 0;  // of the bytes sent: those before the end of the flash
    double soundSeconds = 0;         // the whole message
    double secondsThatFit = 0;       // of those, the ones inside the flash
    int lastWholeChip = 0;           // the highest chip from which the whole file fits; 0: none
};

// `totalLength` is what the device is sent (header included), `dataSize` and
// `sampleRate` come from the file's header (8-bit mono: one byte a sample).
// Everything of the file that is not sound data counts as header, so a chunk
// after the data makes the seconds that fit a little smaller, never larger.
FlashFit FitInFlash(std::uint32_t totalLength, std::uint32_t dataSize, std::uint32_t sampleRate,
                    std::uint32_t startAddress);

// The fit in the operator's words, for the length question, e.g.
// "С микросхемы 4 войдут первые 5,94 с звучания из 9,00 с: запись остановится
// у конца Flash, остальное записано не будет. Целиком файл войдет, если начать
// с микросхемы 1 или 2."
std::string FlashFitText(const FlashFit& fit, std::uint32_t startAddress);

// Seconds with two decimals and a decimal comma: "5,94".
std::string SecondsText(double seconds);

}  // namespace gl7
