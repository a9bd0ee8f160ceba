/*
 * Adds the say subcommand: parsing fills the conversion options, voice, text and output path, and
 * the callback runs SayText inside RunConversion, whose return becomes the exit code.
 */
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/ConversionOutput.h"
#include "convert/Converter.h"

namespace gl7::tools {

void AddSayCommand(CLI::App& app, int& exitCode) {
    auto* command =
        app.add_subcommand("say", "speak a text with eSpeak NG into a sound file the device plays");
    // Each value lives in a shared_ptr that the callback copies, so it outlives this function and
    // is still there when CLI11 runs the callback after parsing.
    auto args = std::make_shared<ConversionArgs>();
    auto voice = std::make_shared<std::string>("ru");
    auto text = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    AddConversionOptions(*command, *args);
    command->add_option("--voice", *voice, "the eSpeak NG voice")->capture_default_str();
    command->add_option("TEXT", *text, "what to say")->required();
    command->add_option("OUT", *out, "the WAV file to make")->required();
    command->callback([&exitCode, args, voice, text, out] {
        exitCode = RunConversion(*args, *out,
                                 [&] { return SayText(*text, *voice, *out, args->Options()); });
    });
}

}  // namespace gl7::tools
