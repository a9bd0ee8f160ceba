#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SharedState.h"

namespace gl7 {

// A file read as a sequence of single bytes, with an end-of-file test before
// each. Reads go through a buffer, so a long skipped chunk costs few system
// calls. Every failure of the system (open, read, size, close) raises
// InputOutputError naming the path; the descriptor is released in every case.
//
// Only regular files are opened by path: a pipe, a terminal or a device has
// no size to trust (a pipe reports 0) and gives its bytes once, so the header
// check and the run would each see something else. Such a file is read whole
// first (ReadWhole) and then read from memory.
class ByteFile {
  public:
    enum class Sharing {
        Shared,  // nobody else is denied access
        // Other readers are welcome; writers are kept out while the file is
        // open, and the open is refused while a writer holds the file.
        DenyWriters,
    };

    // Opens an existing regular file for reading only.
    explicit ByteFile(const std::string& path, Sharing sharing = Sharing::Shared);
    // Reads `contents`, the file at `path` read whole beforehand; nothing is opened.
    ByteFile(const std::string& path, FileContents contents);
    ~ByteFile();
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;

    bool AtEnd();
    std::uint8_t ReadByte();  // only after AtEnd() returned false
    // Moves `count` bytes on without reading them (a seek, whatever the
    // count). False when the file ends before that many bytes; where it then
    // stands is not said.
    bool Skip(std::uint64_t count);
    // The size the system reports for the open file, full width.
    std::uint64_t Size() const;
    void Close();

    int Descriptor() const noexcept { return fd_; }
    const std::string& Path() const noexcept { return path_; }

    // Whether `path` names something that exists and is neither a regular
    // file nor a folder: a pipe (`/dev/stdin`, `<(...)`), a terminal, a device.
    static bool IsStream(const std::string& path);
    // Reads such a file to its end. More than `limit` bytes is an error; so
    // is no byte for `silenceLimitMs` (0: no limit). `cancelled` is asked
    // while nothing comes; true ends the read and gives nothing back.
    static std::optional<std::vector<std::uint8_t>> ReadWhole(
        const std::string& path, std::uint64_t limit, std::uint32_t silenceLimitMs,
        const std::function<bool()>& cancelled);

  private:
    bool Fill();
    bool FillFromSystem();
    std::uint64_t SystemPosition() const;
    void SystemSeek(std::uint64_t position);
    [[noreturn]] void Fail(const char* what, int errorNumber) const;

    std::string path_;
    int fd_ = -1;
    FileContents contents_;         // set when reading from memory
    std::uint64_t contentsAt_ = 0;  // the next byte of contents_ to buffer
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

}  // namespace gl7
