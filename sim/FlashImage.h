#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gl7::sim {

// The device's 262144 bytes of flash, 0xFF where never written, mirrored into
// a file when one is named. Writes beyond the end are not wrapped: the part
// past the end is dropped and reported.
class FlashImage {
  public:
    static constexpr std::uint32_t kSize = 262144;

    explicit FlashImage(const std::string& path);
    ~FlashImage();
    FlashImage(const FlashImage&) = delete;
    FlashImage& operator=(const FlashImage&) = delete;

    // Returns how many of the bytes fell beyond the flash.
    std::size_t Write(std::uint32_t address, const std::uint8_t* data, std::size_t count);
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::FILE* file_ = nullptr;
};

}  // namespace gl7::sim
