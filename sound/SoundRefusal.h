#pragma once

#include <string_view>

namespace gl7 {

// Why a sound file was refused. Each value stands for one refusal operation of
// the main window, which shows its text in a message box with kRefusalCaption.
enum class SoundRefusal {
    ErrorFileOpen,
    ErrorSoundType,
    ErrorChannels,
    ErrorSamples,
    ErrorBits,
    ErrorLen,
    // The RIFF size falls short of the data chunk: the run, which sends
    // RIFF size + 8 bytes, would leave part of the message out.
    ErrorRiffSize,
};

inline constexpr std::string_view kRefusalCaption = "Ошибка открытия файла";

// The operation's name, e.g. "ErrorLen".
std::string_view RefusalName(SoundRefusal refusal);

// The message box text; line breaks are CR LF.
std::string_view RefusalText(SoundRefusal refusal);

}  // namespace gl7
