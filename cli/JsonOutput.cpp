#include "cli/JsonOutput.h"

#include <cstdio>

namespace gl7::tools {

void PrintJsonLine(const Json& object) {
    const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void PrintFailure(bool json, const Json& line, const std::string& text) {
    if (json) {
        PrintJsonLine(line);
    } else {
        std::fprintf(stderr, "gl7tool: %s\n", text.c_str());
    }
}

}  // namespace gl7::tools
