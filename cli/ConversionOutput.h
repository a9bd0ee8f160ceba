#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "convert/ConvertError.h"
#include "convert/ConvertTypes.h"

namespace gl7::tools {

// The options `convert` and `say` share.
struct ConversionArgs {
    bool json = false;
    int chip = 1;
    std::optional<std::uint32_t> rate;
    bool keepSilence = false;
    bool noLimit = false;
    bool compress = false;  // the old name of what is now the default (--no-limit's opposite)
    bool dither = false;
    bool trimEnd = false;

    ConvertOptions Options() const;
};

// Adds --json, --chip, --rate, --keep-silence, --no-limit (and --compress, the
// limiter's old name, still taken from scripts), --dither and --trim-end.
void AddConversionOptions(CLI::App& command, ConversionArgs& args);

// Prints what a conversion did: "key: value" lines, or one JSON object.
void PrintConversion(const ConvertReport& report, const std::string& out, bool json);

// Prints why a conversion failed and returns the exit code: 1 refused (silent,
// too long), 2 unreadable input or unwritable output, 64 a bad request. The
// converter's message names no options; when no speech was found,
// `keepSilenceHint` follows it: the command's own way to convert the
// recording as it is.
int ConversionFailed(const ConvertError& error, bool json, std::string_view keepSilenceHint);

// Runs the sound check on the converted file and prints its verdict as
// `gl7tool check` does; done when accepted.
int CheckConverted(const std::string& out, bool json);

// Installs the cancel handlers, runs `convert`, prints its report and checks
// its output; any failure is printed and turned into the exit code.
int RunConversion(const ConversionArgs& args, const std::string& out,
                  const std::function<ConvertReport()>& convert);

}  // namespace gl7::tools
