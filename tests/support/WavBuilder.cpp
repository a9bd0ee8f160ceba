/*
 * Serializes a WavBuilder's fields, little-endian and in order, into RIFF/WAVE bytes, with any
 * extra chunks between fmt and data and filler samples after data. Sizes a test did not set are
 * computed from what was written. A default build is therefore a well-formed file, and a test can
 * corrupt exactly one field.
 */
#include "tests/support/WavBuilder.h"

namespace gl7::test {
namespace {

// The letters are written as given with no length check, so a three- or five-letter id stays that
// length in the file.
void Put(std::vector<std::uint8_t>& out, const std::string& letters) {
    out.insert(out.end(), letters.begin(), letters.end());
}

template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
    for (unsigned k = 0; k < sizeof(T); ++k) {
        // Lowest byte first: the uint16_t 11025 (0x2B11) becomes 11 2B.
        out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

}  // namespace

std::vector<std::uint8_t> WavBuilder::Build() const {
    std::vector<std::uint8_t> out;
    Put(out, riffId);
    Put<std::uint32_t>(out, 0);  // patched below
    Put(out, waveId);
    Put(out, fmtId);
    Put(out, fmtSize);
    Put(out, formatTag);
    Put(out, channels);
    Put(out, sampleRate);
    Put(out, byteRate);
    Put(out, blockAlign);
    Put(out, bitsPerSample);
    // The two-byte extra-size field is written only when fmtSize is 18.
    if (fmtSize == 18) {
        Put(out, extraSize);
    }
    for (const Chunk& chunk : between) {
        Put(out, chunk.id);
        Put(out, chunk.sizeSet ? chunk.size : static_cast<std::uint32_t>(chunk.body.size()));
        out.insert(out.end(), chunk.body.begin(), chunk.body.end());
    }
    Put(out, dataId);
    Put(out, dataSizeSet ? dataSize : samples);
    for (std::uint32_t i = 0; i < samples; ++i) {
        // Sample bytes cycle through 80 to 86, so they are not all equal.
        out.push_back(static_cast<std::uint8_t>(0x80 + (i % 7)));
    }
    // With the defaults and 10 samples the file is 44 + 10 = 54 bytes, so the RIFF size is 46.
    const auto riff = riffSizeSet ? riffSize : static_cast<std::uint32_t>(out.size() - 8);
    for (unsigned k = 0; k < 4; ++k) {
        out[4 + k] = static_cast<std::uint8_t>(riff >> (8 * k));
    }
    return out;
}

std::size_t HeaderLength(const std::vector<std::uint8_t>& wav, const WavBuilder& builder) {
    // Assumes exactly `samples` bytes follow the header, as Build writes them.
    return wav.size() - builder.samples;
}

}  // namespace gl7::test
