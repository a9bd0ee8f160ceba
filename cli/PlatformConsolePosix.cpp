#include "cli/PlatformConsole.h"

namespace gl7::tools {

void PrepareConsole() {}

Utf8Arguments::Utf8Arguments(int argc, char** argv) : texts_(argv, argv + argc) {
    for (auto& text : texts_) {
        pointers_.push_back(text.data());
    }
}

}  // namespace gl7::tools
