#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace gl7::test {

// Where a flash image is not what writing `file` at `start` leaves: the file's
// bytes from `start` on, 0xFF everywhere else. Needs no test framework, so
// Google Test and Qt Test assert on the same comparison.
struct FlashDifference {
    std::size_t address;
    std::uint8_t found;
    std::uint8_t expected;

    std::string Describe() const {
        char text[80];
        std::snprintf(text, sizeof text, "address %zu holds 0x%02X, not 0x%02X", address, found,
                      expected);
        return text;
    }
};

// The first difference in [from, to) (the whole image by default), or nothing.
inline std::optional<FlashDifference> FirstFlashDifference(
    const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& file,
    std::size_t start, std::size_t from = 0,
    std::size_t to = std::numeric_limits<std::size_t>::max()) {
    to = std::min(to, image.size());
    for (std::size_t a = from; a < to; ++a) {
        const bool inFile = a >= start && a - start < file.size();
        const std::uint8_t expected = inFile ? file[a - start] : 0xFF;
        if (image[a] != expected) {
            return FlashDifference{a, image[a], expected};
        }
    }
    return std::nullopt;
}

}  // namespace gl7::test
