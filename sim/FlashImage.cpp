#include "sim/FlashImage.h"

#include <algorithm>
#include <stdexcept>

namespace gl7::sim {

FlashImage::FlashImage(const std::string& path) : bytes_(kSize, 0xFF) {
    if (path.empty()) {
        return;
    }
    // Standard C files: the device model also runs inside the unit tests,
    // which are built for Windows too.
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr || std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != kSize ||
        std::fflush(file_) != 0) {
        throw std::runtime_error("cannot write the flash image " + path);
    }
}

FlashImage::~FlashImage() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::size_t FlashImage::Write(std::uint32_t address, const std::uint8_t* data, std::size_t count) {
    const std::uint64_t start = address;
    if (start >= kSize) {
        return count;
    }
    const std::size_t inside =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kSize - start));
    std::copy(data, data + inside, bytes_.begin() + static_cast<long>(start));
    // Readers see each block as soon as it is written.
    if (file_ != nullptr && std::fseek(file_, static_cast<long>(start), SEEK_SET) == 0) {
        std::fwrite(data, 1, inside, file_);
        std::fflush(file_);
    }
    return count - inside;
}

}  // namespace gl7::sim
