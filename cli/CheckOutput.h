#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/JsonOutput.h"
#include "core/SharedState.h"
#include "sound/CheckSoundFile.h"

namespace gl7::tools {

// Prints a notice box of the main window as the console shows it: the caption
// and the text as lines, or one JSON object with "accepted": false and, when
// the notice refuses a sound file, the refusal's name. Returns the exit code
// of a refusal.
int Notice(bool json, std::string_view caption, std::string_view text,
           std::string_view refusal = {});

// A sound file the check accepted, as one JSON object: the path, the texts
// the main window shows and the length the device is sent.
Json AcceptedJson(const SharedState& state, const SoundFileTexts& texts);

// The sound check of the FILE an operator named. A pipe or another stream
// (`/dev/stdin`, `<(...)`) gives its bytes once and has no size, so it is read
// whole first; the check, and later the run, take it from memory. Nothing
// when Ctrl-C or SIGTERM came while the stream gave nothing; file failures
// are InputOutputError, as CheckSoundFile's.
std::optional<SoundCheckResult> CheckChosenFile(SharedState& state, const std::string& path);

}  // namespace gl7::tools
