/*
 * POSIX side of ByteFile: opening, reading, seeking, size and closing on a file descriptor. The
 * constructor opens non-blocking and refuses folders and anything that is not a regular file. It
 * can also take a shared flock so that writers are kept out. FillFromSystem, SystemPosition and
 * SystemSeek serve the buffered reads and the seek-based Skip in ByteFile.cpp. ReadWhole drains a
 * pipe or device into memory, polling while it is silent.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/Errors.h"
#include "sound/ByteFile.h"

namespace gl7 {
namespace {

// open is retried when a signal interrupts it. On failure it returns -1 with errno left for the
// caller to report. O_NOCTTY stops a terminal from becoming the controlling terminal, and
// O_CLOEXEC keeps the descriptor out of child processes.
int OpenForReading(const std::string& path) {
    // Non-blocking so that a FIFO or a device without data cannot hang the
    // operator: such a read fails with "try again" instead of waiting forever.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

// A constructor that throws gets no destructor call, so every failure after the open closes fd_
// itself before it throws.
ByteFile::ByteFile(const std::string& path, Sharing sharing) : path_(path) {
    fd_ = OpenForReading(path);
    if (fd_ < 0) {
        Fail("Не удалось открыть файл", errno);
    }
    struct stat info {};
    int error = 0;
    if (::fstat(fd_, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw InputOutputError(
            "Не удалось открыть файл \"" + path + "\": это не обычный файл (канал или устройство)",
            EINVAL);
    } else if (sharing == Sharing::DenyWriters && ::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
        // A shared lock: another run reading the file is welcome, a writer
        // holding the exclusive lock is not, and cannot take it meanwhile.
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    }
    if (error != 0) {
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

// Fills the whole 4096-byte buffer where it can, retrying on EINTR; a read of 0 bytes marks the
// end of the file.
bool ByteFile::FillFromSystem() {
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

// Skip uses this position together with Size to check that the skip stays within the file before
// it calls SystemSeek.
std::uint64_t ByteFile::SystemPosition() const {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) {
        Fail("Ошибка чтения файла", errno);
    }
    return static_cast<std::uint64_t>(at);
}

void ByteFile::SystemSeek(std::uint64_t position) {
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
        Fail("Ошибка чтения файла", errno);
    }
}

std::uint64_t ByteFile::Size() const {
    if (contents_) {
        return contents_->size();
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        Fail("Не удалось узнать размер файла", errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// fd_ is cleared before close, so the destructor cannot close the same number again even if this
// throws. EINTR from close is not raised as a failure.
void ByteFile::Close() {
    const int fd = fd_;
    if (fd < 0) {
        return;
    }
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        Fail("Ошибка закрытия файла", errno);
    }
}

// stat follows symbolic links, so a link to a FIFO counts as a stream; a path that does not exist
// gives false.
bool ByteFile::IsStream(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

std::optional<std::vector<std::uint8_t>> ByteFile::ReadWhole(
    const std::string& path, std::uint64_t limit, std::uint32_t silenceLimitMs,
    const std::function<bool()>& cancelled) {
    using Clock = std::chrono::steady_clock;
    // This ByteFile is used only for its error texts, and its destructor closes the descriptor on
    // every return and throw below.
    ByteFile file(path, FileContents{});  // for its error texts only
    file.fd_ = OpenForReading(path);
    if (file.fd_ < 0) {
        file.Fail("Не удалось открыть файл", errno);
    }
    std::vector<std::uint8_t> bytes;
    Clock::time_point lastByte = Clock::now();
    for (;;) {
        const ssize_t got = ::read(file.fd_, file.buffer_.data(), file.buffer_.size());
        if (got > 0) {
            // The limit is checked before the bytes are appended. With a limit of 10000, 8192
            // bytes held and 4096 more read, 12288 > 10000 fails, so the result never exceeds the
            // limit.
            if (bytes.size() + static_cast<std::size_t>(got) > limit) {
                throw InputOutputError("Ошибка чтения файла \"" + path + "\": в нём больше " +
                                           std::to_string(limit) + " байт",
                                       EFBIG);
            }
            bytes.insert(bytes.end(), file.buffer_.begin(), file.buffer_.begin() + got);
            lastByte = Clock::now();
            continue;
        }
        if (got == 0) {
            return bytes;
        }
        // With O_NONBLOCK, EAGAIN only means nothing has arrived yet; any other error ends the
        // read.
        if (errno != EAGAIN && errno != EINTR) {
            file.Fail("Ошибка чтения файла", errno);
        }
        if (cancelled()) {
            return std::nullopt;
        }
        const auto silent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte);
        // Silence is measured from the last byte that arrived, not from the start. The message
        // gives the limit in whole seconds, so 2500 ms shows as 2.
        if (silenceLimitMs != 0 && silent.count() >= silenceLimitMs) {
            throw InputOutputError("Ошибка чтения файла \"" + path + "\": нет данных " +
                                       std::to_string(silenceLimitMs / 1000) + " с",
                                   ETIMEDOUT);
        }
        // Short waits, so that Ctrl-C is seen at once even where the signal
        // does not interrupt the wait.
        pollfd wait{file.fd_, POLLIN, 0};
        ::poll(&wait, 1, 100);
    }
}

}  // namespace gl7
