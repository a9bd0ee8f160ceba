#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gl7 {

// A file read as a sequence of single bytes, with an end-of-file test before
// each. Reads go through a buffer, so a long skipped chunk costs few system
// calls. Every failure of the system (open, read, size, close) raises
// InputOutputError naming the path; the descriptor is released in every case.
class ByteFile {
  public:
    enum class Sharing {
        Shared,     // nobody else is denied access
        Exclusive,  // refused while another exclusive holder has the file, and
                    // keeps every other exclusive opener out meanwhile
    };

    // Opens an existing file for reading only.
    explicit ByteFile(const std::string& path, Sharing sharing = Sharing::Shared);
    ~ByteFile();
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;

    bool AtEnd();
    std::uint8_t ReadByte();  // only after AtEnd() returned false
    // The size the system reports for the open file, full width.
    std::uint64_t Size() const;
    void Close();

    int Descriptor() const noexcept { return fd_; }
    const std::string& Path() const noexcept { return path_; }

  private:
    bool Fill();
    [[noreturn]] void Fail(const char* what, int errorNumber) const;

    std::string path_;
    int fd_ = -1;
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

}  // namespace gl7
