/*
 * Makes a uniquely named folder under the system temporary folder and removes it with all its
 * content on destruction. Conversions between UTF-8 strings and std::filesystem paths go through
 * char8_t, so no locale code page is involved. File and Write build paths inside the folder from
 * UTF-8 names.
 */
#include "tests/support/TempDir.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace gl7::test {

std::filesystem::path PathFromUtf8(const std::string& text) {
    // Copies the bytes unchanged into a u8string, so the path reads them as UTF-8.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TempDir::TempDir() {
    // create_directory fails on a name that exists, so a folder made here is
    // nobody else's.
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // Up to 100 fresh names are tried before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // A random 32-bit value as eight hex digits, for example gl7test-0000002a.
        std::snprintf(name, sizeof name, "gl7test-%08x", static_cast<unsigned>(random()));
        std::error_code error;
        // The error_code overload reports failure as false instead of throwing, so the loop can
        // try another name.
        if (std::filesystem::create_directory(base / name, error)) {
            path_ = base / name;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + Utf8FromPath(base));
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are swallowed so the destructor does not throw.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
    return Utf8FromPath(path_ / PathFromUtf8(name));
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = File(name);
    std::ofstream out(PathFromUtf8(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Checked after writing, so both a failed open and a failed write throw.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

}  // namespace gl7::test
