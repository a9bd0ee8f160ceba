#pragma once

#include <string>
#include <vector>

namespace gl7::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments, no standard input, and waits for its end,
// collecting both output streams.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// Whether `program` is found on PATH.
bool OnPath(const std::string& program);

}  // namespace gl7::test
