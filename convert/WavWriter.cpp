/*
 * Builds the 44-byte header of an 8-bit mono PCM WAV file and writes header and samples so the
 * target is replaced in one step. WriteMonoU8Wav creates a new file under a unique name in the
 * target's folder, writes and flushes it, closes it, then renames it over the target. The platform
 * wrappers (CreateNew, WriteSome, Flush, Close, Remove, Replace) give Windows and POSIX one
 * interface that reports failure through errno, so the first failing step's reason ends up in the
 * ConvertError text.
 */
#include "convert/WavWriter.h"

#ifdef _WIN32
// windows.h first: the headers after it build on its definitions.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "core/WideText.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "convert/ConvertError.h"
#include "core/Utf8Path.h"

namespace gl7 {
namespace {

// Least significant byte first, as RIFF fields are little-endian: 8000 (0x1F40) is appended as 40
// 1F 00 00.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Copies the characters without the terminating zero, so "RIFF" adds exactly four bytes.
void PutText(std::vector<std::uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

[[noreturn]] void Fail(const std::string& path, int errorNumber) {
    throw ConvertError(ConvertFailure::OutputFailed,
                       "Не удалось записать файл \"" + path + "\": " + std::strerror(errorNumber));
}

#ifdef _WIN32
// The file calls by UTF-16 name, so a Cyrillic name works whatever the ANSI
// code page is; binary, or the C library would turn LF bytes into CR LF.
int CreateNew(const std::string& path) {
    int fd = -1;
    const errno_t error = ::_wsopen_s(&fd, WideFromUtf8(path).c_str(),
                                      _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                      _SH_DENYRW, _S_IREAD | _S_IWRITE);
    // _wsopen_s reports its error by return value; copying it into errno lets CreateTemporary test
    // for EEXIST and Fail read the reason just as on POSIX.
    if (error != 0) {
        errno = error;
        return -1;
    }
    return fd;
}
int WriteSome(int fd, const std::uint8_t* bytes, std::size_t count) {
    // _write takes an unsigned count, so at most 1 GiB goes per call; WriteAll loops over the
    // rest.
    return ::_write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
bool Flush(int fd) {
    return ::_commit(fd) == 0;
}
bool Close(int fd) {
    return ::_close(fd) == 0;
}
void Remove(const std::string& path) {
    ::_wunlink(WideFromUtf8(path).c_str());
}
// Replaces an existing file too, as rename() does on Linux.
bool Replace(const std::string& from, const std::string& to) {
    if (::MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    // Turns the Win32 error into an errno value so the message comes from strerror on both
    // platforms; any cause not listed becomes EIO.
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_DISK_FULL:
            errno = ENOSPC;
            break;
        default:
            errno = EIO;
    }
    return false;
}
#else
// Created with the usual permissions (0666 less the umask), like the file it
// becomes.
int CreateNew(const std::string& path) {
    // O_EXCL makes the call fail with EEXIST when the name already exists, which is how
    // CreateTemporary knows to try another name.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
ssize_t WriteSome(int fd, const std::uint8_t* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}
bool Flush(int fd) {
    return ::fsync(fd) == 0;
}
bool Close(int fd) {
    return ::close(fd) == 0;
}
void Remove(const std::string& path) {
    ::unlink(path.c_str());
}
bool Replace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}
#endif

// A new, empty file in the folder of `path`, under a name nobody else uses.
int CreateTemporary(const std::string& path, std::string& temporary) {
    const std::filesystem::path target = PathFromUtf8(path);
    std::random_device random;
    // For "out.wav" a name looks like ".out.wav.123456789.tmp" in the same folder, so the final
    // rename stays within one file system. Only EEXIST leads to another try; any other failure
    // returns at once with errno set.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + Utf8FromPath(target.filename()) + "." +
                                 std::to_string(random() % 1000000000u) + ".tmp";
        temporary = Utf8FromPath(target.parent_path() / PathFromUtf8(name));
        const int fd = CreateNew(temporary);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    // All 100 names were taken: -1, with errno still EEXIST from the last attempt.
    return -1;
}

// A short write is resumed where it stopped and a write interrupted by a signal (EINTR) is
// retried; any other failure returns false with errno left set.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const auto wrote = WriteSome(fd, bytes, count);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> MinimalWavHeader(std::uint32_t rate, std::uint32_t samples) {
    std::vector<std::uint8_t> header;
    header.reserve(44);
    PutText(header, "RIFF");
    // RIFF size counts everything after its own 8 bytes: "WAVE" (4), the fmt chunk (8 + 16) and
    // the data chunk's head (8) make 36. With one byte a sample, 1000 samples give 1036 and a
    // 1044-byte file.
    Put32(header, 36 + samples);
    PutText(header, "WAVE");
    PutText(header, "fmt ");
    Put32(header, 16);
    Put16(header, 1);  // PCM
    Put16(header, 1);  // mono
    Put32(header, rate);
    Put32(header, rate);  // bytes per second: one byte a sample
    Put16(header, 1);     // block align
    Put16(header, 8);     // bits per sample
    PutText(header, "data");
    Put32(header, samples);
    return header;
}

void WriteMonoU8Wav(const std::string& path, std::uint32_t rate,
                    const std::vector<std::uint8_t>& samples) {
    const std::vector<std::uint8_t> header =
        MinimalWavHeader(rate, static_cast<std::uint32_t>(samples.size()));
    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) {
        Fail(path, errno);
    }
    // Flushing before the close and rename puts the data on disk before it becomes visible under
    // `path`.
    const bool written = WriteAll(fd, header.data(), header.size()) &&
                         WriteAll(fd, samples.data(), samples.size()) && Flush(fd);
    // Each step's errno is saved at once, because the calls after it may overwrite it.
    const int writeError = errno;
    // Runs even when writing failed, so the descriptor is always closed.
    const bool closed = Close(fd);
    const int closeError = errno;
    if (!written || !closed || !Replace(temporary, path)) {
        // The first failing step's reason is reported: the write's, else the close's, else the
        // rename's errno, since Replace runs only after both succeeded.
        const int error = !written ? writeError : !closed ? closeError : errno;
        // Without the rename `path` still holds the old file; removing the temporary leaves no
        // stray file beside it.
        Remove(temporary);
        Fail(path, error);
    }
}

}  // namespace gl7
