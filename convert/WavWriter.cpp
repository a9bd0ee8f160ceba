#include "convert/WavWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "convert/ConvertError.h"

namespace gl7 {
namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutText(std::vector<std::uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

[[noreturn]] void Fail(const std::string& path, int errorNumber) {
    throw ConvertError(ConvertFailure::OutputFailed,
                       "Не удалось записать файл \"" + path + "\": " + std::strerror(errorNumber));
}

// A new, empty file in the folder of `path`, under a name nobody else uses.
// Created with the usual permissions (0666 less the umask), like the file it
// becomes.
int CreateTemporary(const std::string& path, std::string& temporary) {
    const std::filesystem::path target(path);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + target.filename().string() + "." +
                                 std::to_string(random() % 1000000000u) + ".tmp";
        temporary = (target.parent_path() / name).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t wrote = ::write(fd, bytes, count);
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
    const bool written = WriteAll(fd, header.data(), header.size()) &&
                         WriteAll(fd, samples.data(), samples.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = !written ? writeError : !closed ? closeError : errno;
        ::unlink(temporary.c_str());
        Fail(path, error);
    }
}

}  // namespace gl7
