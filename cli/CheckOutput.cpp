#include "cli/CheckOutput.h"

#include <cstdio>
#include <string>

#include "cli/ExitCodes.h"
#include "cli/PlainText.h"

namespace gl7::tools {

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

Json AcceptedJson(const SharedState& state, const SoundFileTexts& texts) {
    return {{"accepted", true},          {"path", state.SoundFileName},
            {"name", texts.Name},        {"size_text", texts.Size},
            {"chips_text", texts.Chips}, {"total_length", state.TotalLength}};
}

}  // namespace gl7::tools
