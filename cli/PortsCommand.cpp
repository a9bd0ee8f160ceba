#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/JsonOutput.h"
#include "core/SharedState.h"
#include "core/StartupChoices.h"
#include "serial/PortAccess.h"
#include "serial/PortNames.h"
#include "serial/SystemSerial.h"

namespace gl7::tools {
namespace {

// The device file behind a list entry, links followed where they lead.
std::string DeviceFileOfEntry(const std::string& entry) {
    const auto mapped = DeviceFileForPortName(entry);
    if (!mapped) {
        return "";
    }
#ifdef _WIN32
    // \\.\COMn is the system's own name for the port: no link to follow, and
    // path rules do not apply to the device namespace.
    return *mapped;
#else
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(*mapped, error);
    return error ? *mapped : resolved.string();
#endif
}

int RunPorts(bool json) {
    SharedState state;
    ApplyStartDefaults(state);
    SystemSerial serial;
    PortAccess access(state, serial);
    const std::vector<std::string> entries = access.ScanPorts();

    if (json) {
        Json list = Json::array();
        for (const auto& entry : entries) {
            list.push_back({{"name", entry}, {"device", DeviceFileOfEntry(entry)}});
        }
        PrintJsonLine(list);
    } else {
        for (const auto& entry : entries) {
            std::printf("%s\t%s\n", entry.c_str(), DeviceFileOfEntry(entry).c_str());
        }
    }
    return kExitDone;
}

}  // namespace

void AddPortsCommand(CLI::App& app, int& exitCode) {
    auto* command =
        app.add_subcommand("ports", "list the serial ports that open, with their device files");
    auto json = std::make_shared<bool>(false);
    command->add_flag("--json", *json, "print one JSON array");
    command->callback([&exitCode, json] { exitCode = RunPorts(*json); });
}

}  // namespace gl7::tools
