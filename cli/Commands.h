#pragma once

#include <CLI/CLI.hpp>

namespace gl7::tools {

// Each command adds its subcommand, with its options, to gl7tool's command
// line. When the subcommand is chosen, its callback runs the command and
// stores the exit code in `exitCode`.
void AddCheckCommand(CLI::App& app, int& exitCode);
void AddPortsCommand(CLI::App& app, int& exitCode);
void AddWriteCommand(CLI::App& app, int& exitCode);
// Where the conversion library is built (GL7_HAVE_CONVERT).
void AddConvertCommand(CLI::App& app, int& exitCode);
void AddSayCommand(CLI::App& app, int& exitCode);

}  // namespace gl7::tools
