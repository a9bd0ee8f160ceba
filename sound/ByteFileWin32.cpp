// windows.h first: the headers after it build on its definitions.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "core/WideText.h"
#include "sound/ByteFile.h"

namespace gl7 {

ByteFile::ByteFile(const std::string& path, Sharing sharing) : path_(path) {
    // Binary, or the C library would end the file at a 0x1A byte and turn
    // CR LF into LF. The path goes in as UTF-16, so a Cyrillic name opens
    // whatever the ANSI code page is.
    const int share = sharing == Sharing::Exclusive ? _SH_DENYRW : _SH_DENYNO;
    const errno_t error = ::_wsopen_s(&fd_, WideFromUtf8(path).c_str(),
                                      _O_RDONLY | _O_BINARY | _O_NOINHERIT, share, _S_IREAD);
    if (error != 0) {
        fd_ = -1;
        // Held by another program: the same "busy" as a lock refused on Linux.
        Fail("Не удалось открыть файл", _doserrno == ERROR_SHARING_VIOLATION ? EBUSY : error);
    }
}

ByteFile::~ByteFile() {
    if (fd_ >= 0) {
        ::_close(fd_);
    }
}

bool ByteFile::Fill() {
    const int got = ::_read(fd_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
    if (got < 0) {
        Fail("Ошибка чтения файла", errno);
    }
    next_ = 0;
    end_ = static_cast<std::size_t>(got);
    return got > 0;
}

std::uint64_t ByteFile::Size() const {
    struct _stat64 info {};
    if (::_fstat64(fd_, &info) != 0) {
        Fail("Не удалось узнать размер файла", errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

void ByteFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) {
        Fail("Ошибка закрытия файла", errno);
    }
}

}  // namespace gl7
