#pragma once

#include <filesystem>
#include <string>

namespace gl7 {

// A path from the program's UTF-8 text and back. std::filesystem would take
// and give a narrow string in the ANSI code page on Windows, where a Cyrillic
// letter may not exist.
inline std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace gl7
