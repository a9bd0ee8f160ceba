#pragma once

#include <string>
#include <vector>

namespace gl7::tools {

// Each command takes the arguments after its name and returns the exit code.
int RunCheckCommand(const std::vector<std::string>& args);
int RunPortsCommand(const std::vector<std::string>& args);
int RunWriteCommand(const std::vector<std::string>& args);

}  // namespace gl7::tools
