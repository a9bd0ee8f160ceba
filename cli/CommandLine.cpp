// gl7tool's command line: the commands, their help and their exit codes.
#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "cli/ExitCodes.h"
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

namespace gl7::tools {

int RunCommandLine(int argc, const char* const* argv) {
    CLI::App app{"gl7tool - writes a speech message into a GL-7 device", "gl7tool"};
    app.require_subcommand(1);
    // The same command line on every system: on Windows CLI11 would otherwise
    // read an argument starting with "/" (a path under Wine) as an option.
    app.allow_windows_style_options(false);
    app.footer(std::string(kPortsHelp) + "\n" + kExitCodesHelp);
    app.set_version_flag("--version", "gl7tool " GL7_VERSION, "Print the version and exit");

    int exitCode = kExitDone;
    AddCheckCommand(app, exitCode);
    AddPortsCommand(app, exitCode);
    AddWriteCommand(app, exitCode);
#ifdef GL7_HAVE_CONVERT
    AddConvertCommand(app, exitCode);
#endif
#ifdef GL7_HAVE_SPEECH
    AddSayCommand(app, exitCode);
#endif

    try {
        app.parse(argc, argv);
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
        return kExitUsage;
    }
    return exitCode;
}

}  // namespace gl7::tools
