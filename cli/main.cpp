// gl7tool: the command line for scripting and production lines, on the same
// core as the windows.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ExitCodes.h"

namespace {

constexpr const char* kHelp =
    "gl7tool - writes a speech message into a GL-7 device\n"
    "\n"
    "usage:\n"
    "  gl7tool check [--json] FILE    check a sound file as the main window would\n"
    "  gl7tool ports [--json]         list the serial ports that open, with their device files\n"
    "  gl7tool write [--json] --port PORT [--mode auto|rs485] [--chip 1-4] [--bus E8|E9]\n"
    "                [--speed BAUD] [--yes] FILE\n"
    "                                 write the sound file into the device\n"
    "  gl7tool --help                 this text\n"
    "\n"
    "ports: COMn is $GL7_PORT_DIR/COMn when GL7_PORT_DIR is set; otherwise COM1-32 are\n"
    "/dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31\n"
    "\n"
    "exit codes: 0 done, 1 file refused or length not confirmed, 2 file or device-link error,\n"
    "            3 cancelled, 64 bad usage\n";

}  // namespace

int main(int argc, char** argv) {
    // System error texts in the operator's language.
    std::setlocale(LC_ALL, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kHelp, stderr);
        return gl7::tools::kExitUsage;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return gl7::tools::kExitDone;
    }
    if (command == "check") {
        return gl7::tools::RunCheckCommand(args);
    }
    if (command == "write") {
        return gl7::tools::RunWriteCommand(args);
    }
    if (command == "ports") {
        return gl7::tools::RunPortsCommand(args);
    }
    std::fprintf(stderr, "gl7tool: unknown command %s\n%s", command.c_str(), kHelp);
    return gl7::tools::kExitUsage;
}
