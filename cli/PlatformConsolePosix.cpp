#include <signal.h>

#include "cli/PlatformConsole.h"

namespace gl7::tools {

void PrepareConsole() {
    // A reader that goes away (`gl7tool write ... | head -1`) ends the output,
    // not the write: the failed output writes are passed over, the run goes on
    // to its end with the device left, and the exit code says how it ended.
    ::signal(SIGPIPE, SIG_IGN);
}

Utf8Arguments::Utf8Arguments(int argc, char** argv) : texts_(argv, argv + argc) {
    for (auto& text : texts_) {
        pointers_.push_back(text.data());
    }
}

}  // namespace gl7::tools
