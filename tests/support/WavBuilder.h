#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gl7::test {

// Builds small RIFF/WAVE files field by field, so each test changes just the
// field it is about. The defaults make an 8-bit mono PCM file at 11025 Hz.
struct WavBuilder {
    std::string riffId = "RIFF";
    // Written as given when set; otherwise the file's real length - 8.
    bool riffSizeSet = false;
    std::uint32_t riffSize = 0;
    std::string waveId = "WAVE";
    std::string fmtId = "fmt ";
    std::uint32_t fmtSize = 16;
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 11025;
    std::uint32_t byteRate = 11025;
    std::uint16_t blockAlign = 1;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t extraSize = 0;  // written only when fmtSize is 18
    // Chunks between fmt and data, written as id, size, body (no pad byte
    // unless a test adds one to the body).
    struct Chunk {
        std::string id;
        std::vector<std::uint8_t> body;
        bool sizeSet = false;
        std::uint32_t size = 0;  // used instead of body.size() when sizeSet
    };
    std::vector<Chunk> between;
    std::string dataId = "data";
    bool dataSizeSet = false;
    std::uint32_t dataSize = 0;  // used instead of the sample count when dataSizeSet
    std::uint32_t samples = 0;   // bytes of sound written after the header

    WavBuilder& Riff(std::uint32_t size) {
        riffSizeSet = true;
        riffSize = size;
        return *this;
    }
    WavBuilder& DataSize(std::uint32_t size) {
        dataSizeSet = true;
        dataSize = size;
        return *this;
    }

    std::vector<std::uint8_t> Build() const;
};

// The offset of the data chunk's size field's end: where the header ends.
std::size_t HeaderLength(const std::vector<std::uint8_t>& wav, const WavBuilder& builder);

}  // namespace gl7::test
