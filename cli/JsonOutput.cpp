#include "cli/JsonOutput.h"

#include <cstdio>

namespace gl7::tools {

void PrintJsonLine(const Json& object) {
    const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace gl7::tools
