#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "core/RunObserver.h"

namespace gl7::tools {

// Fields keep the order they were added in, so a reader sees them as written.
using Json = nlohmann::ordered_json;

// Prints `object` as one line of JSON on standard output. A byte that is not
// part of valid UTF-8 (a Linux file name may hold any bytes) becomes U+FFFD,
// so the line stays valid JSON.
void PrintJsonLine(const Json& object);

// A run's step as gl7tool prints it: the status text, the step's name and
// its numbers (block n of N, the speed).
Json StatusLine(const RunStatus& status);

// Prints a failure: `line` as JSON on standard output, or `text` after
// "gl7tool: " on standard error.
void PrintFailure(bool json, const Json& line, const std::string& text);

}  // namespace gl7::tools
