#pragma once

namespace gl7::tools {

// What gl7tool's exit status tells a script.
enum ExitCode : int {
    kExitDone = 0,
    kExitRefused = 1,    // the file was refused, or the length question answered no
    kExitError = 2,      // a file or device-link error
    kExitCancelled = 3,  // Ctrl-C, SIGTERM or SIGHUP
    kExitUsage = 64,
};

}  // namespace gl7::tools
