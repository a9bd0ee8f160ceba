// gl7tool: the command line for scripting and production lines, on the same
// core as the windows.
#include <clocale>

#include "cli/CommandLine.h"
#include "cli/PlatformConsole.h"

int main(int argc, char** argv) {
    // System error texts in the operator's language.
    std::setlocale(LC_ALL, "");
    gl7::tools::PrepareConsole();
    gl7::tools::Utf8Arguments args(argc, argv);
    return gl7::tools::RunCommandLine(args.Count(), args.Values());
}
