#include "cli/ConvertedFile.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include "cli/CancelSignal.h"
#include "cli/ConversionOutput.h"
#include "cli/ExitCodes.h"
#include "cli/JsonOutput.h"
#include "convert/Converter.h"
#include "core/Utf8Path.h"

namespace gl7::tools {
namespace {

// `write` has no option to keep the silence; `convert` has.
constexpr std::string_view kConvertAsItIsHint =
    "Чтобы записать её как есть, подготовьте файл командой gl7tool convert --keep-silence и "
    "запишите его.";

// Makes a folder of its own from `pattern` (ending in XXXXXX), as mkdtemp()
// does; false with errno set when it cannot.
bool MakeTemporaryFolder(std::string& pattern) {
#ifdef _WIN32
    std::random_device random;
    const std::string stem = pattern.substr(0, pattern.size() - 6);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int k = 0; k < 6; ++k) {
            name += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
        }
        std::error_code error;
        if (std::filesystem::create_directory(PathFromUtf8(name), error)) {
            pattern = name;
            return true;
        }
        if (error && error != std::errc::file_exists) {
            errno = error.value();
            return false;
        }
    }
    errno = EEXIST;
    return false;
#else
    return ::mkdtemp(pattern.data()) != nullptr;
#endif
}

}  // namespace

ConvertedFile::~ConvertedFile() {
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(PathFromUtf8(folder_), ignored);
    }
}

int ConvertedFile::Make(const std::string& input, int chip, bool json) {
    // Before the temporary folder exists: from here on a Ctrl-C ends the tool
    // through this object's clean-up instead of killing it.
    InstallCancelHandlers();
    if (keepAt_) {
        path_ = *keepAt_;
    } else {
        std::string pattern =
            Utf8FromPath(std::filesystem::temp_directory_path() / "gl7tool-XXXXXX");
        if (!MakeTemporaryFolder(pattern)) {
            const std::string error =
                "Не удалось создать временную папку \"" + pattern + "\": " + std::strerror(errno);
            PrintFailure(json,
                         {{"converted", false}, {"failure", "output_failed"}, {"error", error}},
                         error);
            return kExitError;
        }
        folder_ = pattern;
        // The name the main window and the device's log will show.
        path_ =
            Utf8FromPath(PathFromUtf8(folder_) /
                         PathFromUtf8(Utf8FromPath(PathFromUtf8(input).stem()) + " (ГЛ-7).wav"));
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
