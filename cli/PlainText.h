#pragma once

#include <string>
#include <string_view>

namespace gl7::tools {

// The message box texts break lines with CR LF; a terminal wants a plain line
// feed.
inline std::string WithPlainLineBreaks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace gl7::tools
