#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sound/ByteFile.h"

namespace gl7 {

ByteFile::ByteFile(const std::string& path, Sharing sharing) : path_(path) {
    // Non-blocking so that a FIFO or a device without data cannot hang the
    // operator: such a read fails with "try again" instead of waiting forever.
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        Fail("Не удалось открыть файл", errno);
    }
    if (sharing == Sharing::Exclusive && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd_);
        fd_ = -1;
        Fail("Не удалось открыть файл", error);
    }
}

ByteFile::~ByteFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool ByteFile::Fill() {
    ssize_t got;
    do {
        got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        Fail("Ошибка чтения файла", errno);
    }
    next_ = 0;
    end_ = static_cast<std::size_t>(got);
    return got > 0;
}

std::uint64_t ByteFile::Size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        Fail("Не удалось узнать размер файла", errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

void ByteFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        Fail("Ошибка закрытия файла", errno);
    }
}

}  // namespace gl7
