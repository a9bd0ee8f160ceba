/*
 * Registers `convert`: the shared conversion options, the required IN and OUT paths, and a
 * callback that runs ConvertFile through RunConversion and keeps its exit code.
 */
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/ConversionOutput.h"
#include "convert/Converter.h"

namespace gl7::tools {

void AddConvertCommand(CLI::App& app, int& exitCode) {
    auto* command = app.add_subcommand(
        "convert",
        "make a sound file the device plays from any recording (WAV, FLAC, Ogg, Opus, "
        "MP3, M4A, a video's sound...)");
    // Shared pointers copied into the callback keep these values alive after this function
    // returns, when CLI11 fills them and runs the callback; the caller's `exitCode` must likewise
    // outlive parsing.
    auto args = std::make_shared<ConversionArgs>();
    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    AddConversionOptions(*command, *args);
    command->add_option("IN", *in, "the recording")->required();
    command->add_option("OUT", *out, "the WAV file to make (replaced whole, or left as it was)")
        ->required();
    command->callback([&exitCode, args, in, out] {
        exitCode =
            RunConversion(*args, *out, [&] { return ConvertFile(*in, *out, args->Options()); });
    });
}

}  // namespace gl7::tools
