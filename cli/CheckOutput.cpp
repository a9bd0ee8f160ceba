#include "cli/CheckOutput.h"

#include <cstdio>
#include <string>

#include "cli/CancelSignal.h"
#include "cli/ExitCodes.h"
#include "cli/PlainText.h"
#include "sound/ByteFile.h"

namespace gl7::tools {
namespace {

// Far more than any message the device takes, with room for the chunks
// around it; a stream that goes on beyond is not a sound file.
constexpr std::uint64_t kStreamLimit = 64ull << 20;
// A script's pipe that gives nothing for this long has gone wrong.
constexpr std::uint32_t kStreamSilenceMs = 60000;

}  // namespace

int Notice(bool json, std::string_view caption, std::string_view text, std::string_view refusal) {
    if (json) {
        Json notice = {{"accepted", false}};
        if (!refusal.empty()) {
            notice["refusal"] = refusal;
        }
        notice["caption"] = caption;
        notice["text"] = text;
        PrintJsonLine(notice);
    } else {
        std::printf("%s\n%s\n", std::string(caption).c_str(), WithPlainLineBreaks(text).c_str());
    }
    return kExitRefused;
}

std::optional<SoundCheckResult> CheckChosenFile(SharedState& state, const std::string& path) {
    if (!ByteFile::IsStream(path)) {
        return CheckSoundFile(state, path);
    }
    auto bytes = ByteFile::ReadWhole(path, kStreamLimit, kStreamSilenceMs, CancelRequested);
    if (!bytes) {
        return std::nullopt;
    }
    return CheckSoundFile(state, path,
                          std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
}

Json AcceptedJson(const SharedState& state, const SoundFileTexts& texts) {
    return {{"accepted", true},          {"path", state.SoundFileName},
            {"name", texts.Name},        {"size_text", texts.Size},
            {"chips_text", texts.Chips}, {"total_length", state.TotalLength}};
}

}  // namespace gl7::tools
