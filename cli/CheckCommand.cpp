#include <cstdio>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/SharedState.h"
#include "sound/CheckSoundFile.h"
#include "cli/Json.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"

namespace gl7::tools {
namespace {

constexpr const char* kCheckUsage = "usage: gl7tool check [--json] FILE\n";

// The message box texts use CR LF; a terminal wants a plain line break.
std::string WithPlainLineBreaks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& args) {
    bool json = false;
    std::vector<std::string> files;
    bool optionsDone = false;
    for (const auto& arg : args) {
        if (!optionsDone && arg == "--json") {
            json = true;
        } else if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "gl7tool check: unknown option %s\n%s", arg.c_str(), kCheckUsage);
            return kExitUsage;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) {
        std::fputs(kCheckUsage, stderr);
        return kExitUsage;
    }
    const std::string& path = files.front();

    SharedState state;
    SoundCheckResult result;
    try {
        result = CheckSoundFile(state, path);
    } catch (const InputOutputError& error) {
        if (json) {
            std::printf("%s\n", JsonObject().Add("error", error.what()).Str().c_str());
        } else {
            std::fprintf(stderr, "gl7tool: %s\n", error.what());
        }
        return kExitError;
    }

    if (!result.Accepted()) {
        const SoundRefusal refusal = *result.Refusal;
        if (json) {
            std::printf("%s\n", JsonObject()
                                    .Add("accepted", false)
                                    .Add("refusal", RefusalName(refusal))
                                    .Add("caption", kRefusalCaption)
                                    .Add("text", RefusalText(refusal))
                                    .Str()
                                    .c_str());
        } else {
            std::printf("%s\n%s\n", std::string(kRefusalCaption).c_str(),
                        WithPlainLineBreaks(RefusalText(refusal)).c_str());
        }
        return kExitRefused;
    }

    const SoundFileTexts& texts = result.Texts;
    if (json) {
        std::printf("%s\n", JsonObject()
                                .Add("accepted", true)
                                .Add("path", state.SoundFileName)
                                .Add("name", texts.Name)
                                .Add("size_text", texts.Size)
                                .Add("chips_text", texts.Chips)
                                .Add("total_length", static_cast<std::int64_t>(state.TotalLength))
                                .Str()
                                .c_str());
    } else {
        std::printf("name: %s\nsize: %s\nchips: %s\ntotal_length: %u\n", texts.Name.c_str(),
                    texts.Size.c_str(), texts.Chips.c_str(), static_cast<unsigned>(state.TotalLength));
    }
    return kExitDone;
}

}  // namespace gl7::tools
