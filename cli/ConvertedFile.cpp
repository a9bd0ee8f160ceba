#include "cli/ConvertedFile.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "cli/CancelSignal.h"
#include "cli/ConversionOutput.h"
#include "cli/ExitCodes.h"
#include "cli/JsonOutput.h"
#include "convert/Converter.h"

namespace gl7::tools {
namespace {

// `write` has no option to keep the silence; `convert` has.
constexpr std::string_view kConvertAsItIsHint =
    "Чтобы записать её как есть, подготовьте файл командой gl7tool convert --keep-silence и "
    "запишите его.";

}  // namespace

ConvertedFile::~ConvertedFile() {
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

int ConvertedFile::Make(const std::string& input, int chip, bool json) {
    // Before the temporary folder exists: from here on a Ctrl-C ends the tool
    // through this object's clean-up instead of killing it.
    InstallCancelHandlers();
    if (keepAt_) {
        path_ = *keepAt_;
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "gl7tool-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            const std::string error =
                "Не удалось создать временную папку \"" + pattern + "\": " + std::strerror(errno);
            PrintFailure(json,
                         {{"converted", false}, {"failure", "output_failed"}, {"error", error}},
                         error);
            return kExitError;
        }
        folder_ = pattern;
        // The name the main window and the device's log will show.
        path_ = (std::filesystem::path(folder_) /
                 (std::filesystem::path(input).stem().string() + " (ГЛ-7).wav"))
                    .string();
    }
    ConversionArgs args;
    args.json = json;
    args.chip = chip;
    try {
        PrintConversion(ConvertFile(input, path_, args.Options()), path_, json);
        if (CancelRequested()) {
            // Too late to stop the conversion, in time to stop the write.
            if (json) {
                PrintJsonLine({{"result", "cancelled"}});
            } else {
                std::printf("cancelled\n");
            }
            return kExitCancelled;
        }
        return kExitDone;
    } catch (const ConvertError& error) {
        return ConversionFailed(error, json, kConvertAsItIsHint);
    }
}

}  // namespace gl7::tools
