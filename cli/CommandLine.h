#pragma once

namespace gl7::tools {

// Runs gl7tool's command line (`argv[0]` is the program's name, the rest
// UTF-8 arguments) and returns the exit code. Prints as gl7tool does.
int RunCommandLine(int argc, const char* const* argv);

}  // namespace gl7::tools
