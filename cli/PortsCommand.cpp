#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/SharedState.h"
#include "core/StartupChoices.h"
#include "serial/PortAccess.h"
#include "serial/PortNames.h"
#include "serial/PosixSerial.h"
#include "cli/Json.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"

namespace gl7::tools {
namespace {

constexpr const char* kPortsUsage = "usage: gl7tool ports [--json]\n";

// The device file behind a list entry, links followed where they lead.
std::string DeviceFileOfEntry(const std::string& entry) {
    const auto mapped = DeviceFileForPortName(entry);
    if (!mapped) {
        return "";
    }
    char* real = ::realpath(mapped->c_str(), nullptr);
    if (real == nullptr) {
        return *mapped;
    }
    std::string resolved = real;
    ::free(real);
    return resolved;
}

}  // namespace

int RunPortsCommand(const std::vector<std::string>& args) {
    bool json = false;
    for (const auto& arg : args) {
        if (arg == "--json") {
            json = true;
        } else {
            std::fprintf(stderr, "gl7tool ports: unexpected %s\n%s", arg.c_str(), kPortsUsage);
            return kExitUsage;
        }
    }

    SharedState state;
    ApplyStartDefaults(state);
    PosixSerial serial;
    PortAccess access(state, serial);
    const std::vector<std::string> entries = access.ScanPorts();

    if (json) {
        std::string out = "[";
        for (const auto& entry : entries) {
            if (out.size() > 1) {
                out += ", ";
            }
            out += JsonObject().Add("name", entry).Add("device", DeviceFileOfEntry(entry)).Str();
        }
        std::printf("%s]\n", out.c_str());
    } else {
        for (const auto& entry : entries) {
            std::printf("%s\t%s\n", entry.c_str(), DeviceFileOfEntry(entry).c_str());
        }
    }
    return kExitDone;
}

}  // namespace gl7::tools
