#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/SharedState.h"
#include "sound/SoundRefusal.h"

namespace gl7 {

// The three short texts the main window shows for an accepted file.
struct SoundFileTexts {
    std::string Name;   // the path's last component
    std::string Size;   // "<bytes> байт"
    std::string Chips;  // "<count> микросх."
};

struct SoundCheckResult {
    std::optional<SoundRefusal> Refusal;  // empty when the file was accepted
    SoundFileTexts Texts;                 // filled only when accepted

    bool Accepted() const { return !Refusal.has_value(); }
};

// Decides whether the file at `path` is a sound file the device takes: RIFF/WAVE,
// PCM, mono, 8 bits, 11025 or 22050 Hz, at most 262144 bytes of data. Reads the
// header one byte at a time and stops at the first field that does not fit.
//
// Accepted: the choices' SoundFileName and TotalLength (RIFF size + 8, modulo 2^32) are set
// and the texts are returned. Refused: the refusal is returned and the fields
// other parts read are as they were. A failure of the file system raises
// InputOutputError with the same guarantee. The file is closed in every case.
//
// Only a regular file is opened (anything else is an InputOutputError);
// `contents`, when given, is the file at `path` read whole beforehand (a pipe),
// checked instead and kept in SoundFileContents for the run.
SoundCheckResult CheckSoundFile(OperatorChoices& choices, SoundHeaderFacts& header,
                                const std::string& path, FileContents contents = nullptr);
inline SoundCheckResult CheckSoundFile(SharedState& state, const std::string& path,
                                       FileContents contents = nullptr) {
    return CheckSoundFile(state, state, path, std::move(contents));
}

// How many 64 KiB chips a file of `size` bytes occupies: whole chips, plus one
// when the rest is more than a ten-thousandth of a chip (7 bytes or more).
std::uint64_t ChipCount(std::uint64_t size);

// Everything after the last directory separator.
std::string FileNameOfPath(const std::string& path);

}  // namespace gl7
