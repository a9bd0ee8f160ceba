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

Json StatusLine(const RunStatus& status) {
    Json line = {{"status", status.text}, {"step", RunStepName(status.step)}};
    if (status.step == RunStep::BlockWritten) {
        line["block"] = status.block;
        line["blocks"] = status.blocks;
    } else if (status.baud != 0) {
        line["speed"] = status.baud;
    }
    return line;
}

}  // namespace gl7::tools
