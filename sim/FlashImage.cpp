#include "sim/FlashImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace gl7::sim {

FlashImage::FlashImage(const std::string& path) : bytes_(kSize, 0xFF) {
    if (path.empty()) {
        return;
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0 || ::pwrite(fd_, bytes_.data(), bytes_.size(), 0) != static_cast<ssize_t>(kSize)) {
        throw std::runtime_error("cannot write the flash image " + path);
    }
}

FlashImage::~FlashImage() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::size_t FlashImage::Write(std::uint32_t address, const std::uint8_t* data, std::size_t count) {
    const std::uint64_t start = address;
    if (start >= kSize) {
        return count;
    }
    const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(count, kSize - start));
    std::copy(data, data + inside, bytes_.begin() + static_cast<long>(start));
    if (fd_ >= 0) {
        ::pwrite(fd_, data, inside, static_cast<off_t>(start));
    }
    return count - inside;
}

}  // namespace gl7::sim
