#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "core/WideText.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <string>

namespace gl7::test {

// Another program writing a file, as the system sees one: open for writing
// on Windows; on Linux, where locks are advisory, holding the exclusive lock
// that writers take.
class WriterHoldsFile {
  public:
    explicit WriterHoldsFile(const std::string& path) {
#ifdef _WIN32
        if (::_wsopen_s(&fd_, WideFromUtf8(path).c_str(), _O_WRONLY | _O_APPEND | _O_BINARY,
                        _SH_DENYNO, _S_IWRITE) != 0) {
            fd_ = -1;
        }
#else
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
#endif
    }
    ~WriterHoldsFile() {
        if (fd_ >= 0) {
#ifdef _WIN32
            ::_close(fd_);
#else
            ::close(fd_);
#endif
        }
    }
    WriterHoldsFile(const WriterHoldsFile&) = delete;
    WriterHoldsFile& operator=(const WriterHoldsFile&) = delete;

    // False when the file could not be taken (a reader denying writers has it).
    bool Holds() const {
        return fd_ >= 0;
    }

  private:
    int fd_ = -1;
};

}  // namespace gl7::test
