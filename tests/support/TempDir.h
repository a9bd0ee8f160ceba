#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gl7::test {

// A fresh folder under the system's temporary folder, removed with its content.
// Names and paths are UTF-8 strings, as the program keeps them on every system.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const;

    // Writes `bytes` to a file named `name` in the folder; returns its path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

  private:
    std::filesystem::path path_;
};

// A path from UTF-8 and back. On Windows path::string() would go through the
// ANSI code page and lose every Cyrillic letter.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace gl7::test
