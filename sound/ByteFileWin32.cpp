// windows.h first: the headers after it build on its definitions.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "core/Errors.h"
#include "core/WideText.h"
#include "sound/ByteFile.h"

namespace gl7 {

ByteFile::ByteFile(const std::string& path, Sharing sharing) : path_(path) {
    // Binary, or the C library would end the file at a 0x1A byte and turn
    // CR LF into LF. The path goes in as UTF-16, so a Cyrillic name opens
    // whatever the ANSI code page is. DenyWriters shares reading only: a run
    // on another port may read the file, a recorder still writing it is
    // refused, and nobody opens it for writing until the run ends.
    const int share = sharing == Sharing::DenyWriters ? _SH_DENYWR : _SH_DENYNO;
    const errno_t error = ::_wsopen_s(&fd_, WideFromUtf8(path).c_str(),
                                      _O_RDONLY | _O_BINARY | _O_NOINHERIT, share, _S_IREAD);
    if (error != 0) {
        fd_ = -1;
        // Held by another program: the same "busy" as a lock refused on Linux.
        Fail("Не удалось открыть файл", _doserrno == ERROR_SHARING_VIOLATION ? EBUSY : error);
    }
    struct _stat64 info {};
    if (::_fstat64(fd_, &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd_);
        fd_ = -1;
        throw InputOutputError(
            "Не удалось открыть файл \"" + path + "\": это не обычный файл (канал или устройство)",
            EINVAL);
    }
}

ByteFile::~ByteFile() {
    if (fd_ >= 0) {
        ::_close(fd_);
    }
}

bool ByteFile::FillFromSystem() {
    const int got = ::_read(fd_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
    if (got < 0) {
        Fail("Ошибка чтения файла", errno);
    }
    next_ = 0;
    end_ = static_cast<std::size_t>(got);
    return got > 0;
}

std::uint64_t ByteFile::SystemPosition() const {
    const __int64 at = ::_lseeki64(fd_, 0, SEEK_CUR);
    if (at < 0) {
        Fail("Ошибка чтения файла", errno);
    }
    return static_cast<std::uint64_t>(at);
}

void ByteFile::SystemSeek(std::uint64_t position) {
    if (::_lseeki64(fd_, static_cast<__int64>(position), SEEK_SET) < 0) {
        Fail("Ошибка чтения файла", errno);
    }
}

std::uint64_t ByteFile::Size() const {
    if (contents_) {
        return contents_->size();
    }
    struct _stat64 info {};
    if (::_fstat64(fd_, &info) != 0) {
        Fail("Не удалось узнать размер файла", errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

void ByteFile::Close() {
    const int fd = fd_;
    if (fd < 0) {
        return;
    }
    fd_ = -1;
    if (::_close(fd) != 0) {
        Fail("Ошибка закрытия файла", errno);
    }
}

bool ByteFile::IsStream(const std::string& path) {
    struct _stat64 info {};
    if (::_wstat64(WideFromUtf8(path).c_str(), &info) != 0) {
        return false;
    }
    const auto kind = info.st_mode & _S_IFMT;
    return kind != _S_IFREG && kind != _S_IFDIR;
}

std::optional<std::vector<std::uint8_t>> ByteFile::ReadWhole(
    const std::string& path, std::uint64_t limit, std::uint32_t /*silenceLimitMs*/,
    const std::function<bool()>& cancelled) {
    // Windows reads such a file blocking; a console that is closed ends the
    // process, Ctrl-C is seen once the read returns.
    ByteFile file(path, FileContents{});  // for its error texts only
    const errno_t error = ::_wsopen_s(&file.fd_, WideFromUtf8(path).c_str(),
                                      _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD);
    if (error != 0) {
        file.fd_ = -1;
        file.Fail("Не удалось открыть файл", error);
    }
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const int got =
            ::_read(file.fd_, file.buffer_.data(), static_cast<unsigned>(file.buffer_.size()));
        if (got < 0) {
            file.Fail("Ошибка чтения файла", errno);
        }
        if (cancelled()) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > limit) {
            throw InputOutputError("Ошибка чтения файла \"" + path + "\": в нём больше " +
                                       std::to_string(limit) + " байт",
                                   EFBIG);
        }
        bytes.insert(bytes.end(), file.buffer_.begin(), file.buffer_.begin() + got);
    }
}

}  // namespace gl7
