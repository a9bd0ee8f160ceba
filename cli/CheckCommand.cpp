/*
 * Registers the "check" subcommand and runs it: the named file, or a stream read whole first, goes
 * through the same sound check as the main window, on a fresh SharedState that holds its results.
 * The outcome is one text block or JSON line, and the exit code follows it: kExitCancelled when a
 * stream read was cancelled, kExitError on an InputOutputError, the notice's refusal code, or
 * kExitDone.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "cli/CheckOutput.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/JsonOutput.h"
#include "core/Errors.h"
#include "core/SharedState.h"
#include "sound/CheckSoundFile.h"

namespace gl7::tools {
namespace {

int RunCheck(bool json, const std::string& path) {
    SharedState state;
    SoundCheckResult result;
    try {
        std::optional<SoundCheckResult> checked = CheckChosenFile(state, path);
        if (!checked) {
            return kExitCancelled;
        }
        result = std::move(*checked);
    } catch (const InputOutputError& error) {
        PrintFailure(json, {{"error", error.what()}}, error.what());
        return kExitError;
    }

    if (!result.Accepted()) {
        const SoundRefusal refusal = *result.Refusal;
        return Notice(json, kRefusalCaption, RefusalText(refusal), RefusalName(refusal));
    }

    const SoundFileTexts& texts = result.Texts;
    if (json) {
        PrintJsonLine(AcceptedJson(state, texts));
    } else {
        std::printf("name: %s\nsize: %s\nchips: %s\ntotal_length: %u\n", texts.Name.c_str(),
                    texts.Size.c_str(), texts.Chips.c_str(),
                    static_cast<unsigned>(state.TotalLength));
    }
    return kExitDone;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exitCode) {
    auto* command = app.add_subcommand("check", "check a sound file as the main window would");
    auto json = std::make_shared<bool>(false);
    auto path = std::make_shared<std::string>();
    command->add_flag("--json", *json, "print one JSON object");
    command->add_option("FILE", *path, "the sound file")->required();
    // The option targets live in shared_ptrs held by the callback, so CLI11 can still write them
    // during parse after this function has returned; exitCode is captured by reference and must
    // outlive app.parse.
    command->callback([&exitCode, json, path] { exitCode = RunCheck(*json, *path); });
}

}  // namespace gl7::tools
