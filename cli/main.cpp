// gl7tool: the command line for scripting and production lines, on the same
// core as the windows.
#include <clocale>

#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/PlatformConsole.h"
#include "gl7version.h"

namespace {

#ifdef _WIN32
constexpr const char* kPortsHelp = "ports: COMn is the system's port \\\\.\\COMn\n";
#else
constexpr const char* kPortsHelp =
    "ports: COMn is $GL7_PORT_DIR/COMn when GL7_PORT_DIR is set; otherwise COM1-32 are\n"
    "/dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31\n";
#endif

constexpr const char* kExitCodesHelp =
    "exit codes: 0 done, 1 file refused or length not confirmed, 2 file or device-link error,\n"
    "            3 cancelled, 64 bad usage\n";

}  // namespace

int main(int argc, char** argv) {
    // System error texts in the operator's language.
    std::setlocale(LC_ALL, "");
    gl7::tools::PrepareConsole();
    gl7::tools::Utf8Arguments args(argc, argv);

    CLI::App app{"gl7tool - writes a speech message into a GL-7 device", "gl7tool"};
    app.require_subcommand(1);
    // The same command line on every system: on Windows CLI11 would otherwise
    // read an argument starting with "/" (a path under Wine) as an option.
    app.allow_windows_style_options(false);
    app.footer(std::string(kPortsHelp) + "\n" + kExitCodesHelp);
    app.set_version_flag("--version", "gl7tool " GL7_VERSION, "Print the version and exit");

    int exitCode = gl7::tools::kExitDone;
    gl7::tools::AddCheckCommand(app, exitCode);
    gl7::tools::AddPortsCommand(app, exitCode);
    gl7::tools::AddWriteCommand(app, exitCode);
#ifdef GL7_HAVE_CONVERT
    gl7::tools::AddConvertCommand(app, exitCode);
    gl7::tools::AddSayCommand(app, exitCode);
#endif

    try {
        app.parse(args.Count(), args.Values());
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        // The message, then the usage of the command that was meant.
        app.exit(error);
        const auto chosen = app.get_subcommands();
        CLI::App* shown = chosen.empty() ? &app : chosen.front();
        std::fputs(shown->help().c_str(), stderr);
        return gl7::tools::kExitUsage;
    }
    return exitCode;
}
