#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gl7 {

// The 44 bytes before the sound: RIFF, a 16-byte fmt chunk (PCM, mono, 8 bits,
// `rate`), and the data chunk's head. Nothing else: the device reads no other
// chunk. `samples` must be even, so no pad byte is ever needed.
std::vector<std::uint8_t> MinimalWavHeader(std::uint32_t rate, std::uint32_t samples);

// Writes header and samples to a new file beside `path` and renames it into
// place, so `path` is either the old file, untouched, or the whole new one;
// nothing half-written is ever left under either name. Raises
// ConvertError(OutputFailed) naming the path and the system's reason.
void WriteMonoU8Wav(const std::string& path, std::uint32_t rate,
                    const std::vector<std::uint8_t>& samples);

}  // namespace gl7
