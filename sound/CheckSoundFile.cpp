#include "sound/CheckSoundFile.h"

#include <optional>

#include "core/StartupChoices.h"
#include "sound/ByteFile.h"

namespace gl7 {
namespace {

constexpr std::uint32_t kMaxDataSize = 0x40000;
constexpr std::uint32_t kRate11025 = 11025;
constexpr std::uint32_t kRate22050 = 22050;

// Thrown inside the reader to stop at the first field that does not fit.
struct Refused {
    SoundRefusal refusal;
};

// Reads the header as the device's rules want it: an end-of-file test before
// every byte, every field tested as soon as its last byte is in.
class HeaderReader {
  public:
    explicit HeaderReader(ByteFile& file) : file_(file) {}

    std::uint8_t Byte() {
        if (file_.AtEnd()) {
            throw Refused{SoundRefusal::ErrorFileOpen};
        }
        return file_.ReadByte();
    }

    void Letters(const char* expected) {
        for (const char* p = expected; *p != '\0'; ++p) {
            if (Byte() != static_cast<std::uint8_t>(*p)) {
                throw Refused{SoundRefusal::ErrorFileOpen};
            }
        }
    }

    // Little-endian; the sum wraps at the field's width.
    template <typename T>
    T Number() {
        T value = 0;
        for (unsigned k = 0; k < sizeof(T); ++k) {
            value = static_cast<T>(value + (static_cast<T>(Byte()) << (8 * k)));
        }
        return value;
    }

    // A chunk that runs past the end of the file is refused as a byte
    // missing inside it would be.
    void Skip(std::uint64_t count) {
        if (!file_.Skip(count)) {
            throw Refused{SoundRefusal::ErrorFileOpen};
        }
    }

  private:
    ByteFile& file_;
};

void Require(bool fits, SoundRefusal otherwise) {
    if (!fits) {
        throw Refused{otherwise};
    }
}

// Keeps the header facts' SoundFile naming the open descriptor while the check
// reads, and closed on every way out.
class SoundFileMark {
  public:
    SoundFileMark(SoundHeaderFacts& header, const ByteFile& file) : header_(header) {
        header_.SoundFile = file.Descriptor();
    }
    ~SoundFileMark() { header_.SoundFile = -1; }
    SoundFileMark(const SoundFileMark&) = delete;
    SoundFileMark& operator=(const SoundFileMark&) = delete;

  private:
    SoundHeaderFacts& header_;
};

}  // namespace

std::uint64_t ChipCount(std::uint64_t size) {
    constexpr std::uint64_t kSmallestCountedRest = 7;  // 7 / 65536 > 0.0001 > 6 / 65536
    return size / kChipSize + (size % kChipSize >= kSmallestCountedRest ? 1 : 0);
}

std::string FileNameOfPath(const std::string& path) {
#ifdef _WIN32
    const auto cut = path.find_last_of("\\/:");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

SoundCheckResult CheckSoundFile(OperatorChoices& choices, SoundHeaderFacts& header,
                                const std::string& path, FileContents contents) {
    std::optional<ByteFile> opened;
    if (contents) {
        opened.emplace(path, contents);
    } else {
        opened.emplace(path);
    }
    ByteFile& file = *opened;
    SoundFileMark mark(header, file);
    HeaderReader in(file);
    std::uint32_t riffSize = 0;
    std::uint64_t dataChunk = 0;  // where the data chunk starts

    try {
        in.Letters("RIFF");
        riffSize = in.Number<std::uint32_t>();
        in.Letters("WAVE");
        in.Letters("fmt ");
        header.FmtChunkSize = in.Number<std::uint32_t>();
        Require(header.FmtChunkSize == 16 || header.FmtChunkSize == 18,
                SoundRefusal::ErrorFileOpen);
        header.FormatTag = in.Number<std::uint16_t>();
        Require(header.FormatTag == 1, SoundRefusal::ErrorSoundType);
        header.ChannelCount = in.Number<std::uint16_t>();
        Require(header.ChannelCount == 1, SoundRefusal::ErrorChannels);
        header.SampleRate = in.Number<std::uint32_t>();
        Require(header.SampleRate == kRate11025 || header.SampleRate == kRate22050,
                SoundRefusal::ErrorSamples);
        in.Number<std::uint32_t>();  // bytes per second: not checked
        header.BlockAlign = in.Number<std::uint16_t>();
        Require(header.BlockAlign == 1, SoundRefusal::ErrorChannels);
        header.BitsPerSample = in.Number<std::uint16_t>();
        Require(header.BitsPerSample == 8, SoundRefusal::ErrorBits);
        if (header.FmtChunkSize == 18) {
            in.Skip(2);  // extra format size
        }
        dataChunk = 20 + std::uint64_t{header.FmtChunkSize};

        std::uint8_t letter = in.Byte();
        Require(letter == 'd' || letter == 'f', SoundRefusal::ErrorFileOpen);
        if (letter == 'f') {
            // One chunk (usually "fact") may stand before the data. Its body
            // is skipped exactly; no pad byte follows an odd size here.
            in.Skip(3);
            const std::uint32_t skipped = in.Number<std::uint32_t>();
            in.Skip(skipped);
            dataChunk += 8 + std::uint64_t{skipped};
            letter = in.Byte();
            Require(letter == 'd', SoundRefusal::ErrorFileOpen);
        }
        in.Skip(3);  // only the data chunk's first letter is compared
        header.DataSize = in.Number<std::uint32_t>();
        Require(header.DataSize <= kMaxDataSize, SoundRefusal::ErrorLen);
        // The run sends TotalLength bytes: a RIFF size that falls short of
        // the data chunk (0, or one that wraps) would send part of the
        // message, or nothing, and call it done.
        Require(std::uint32_t{riffSize + 8u} >= dataChunk + 8 + header.DataSize,
                SoundRefusal::ErrorRiffSize);
    } catch (const Refused& refused) {
        file.Close();
        return SoundCheckResult{refused.refusal, {}};
    }

    // The texts take the real size: a file of 4 GiB or more must not show as a
    // small one. TotalLength stays the header's word, which is what is sent.
    const std::uint64_t size = file.Size();
    file.Close();
    choices.SoundFileName = path;
    choices.SoundFileContents = std::move(contents);
    choices.TotalLength = riffSize + 8u;
    return SoundCheckResult{std::nullopt,
                            {FileNameOfPath(path), std::to_string(size) + " байт",
                             std::to_string(ChipCount(size)) + " микросх."}};
}

}  // namespace gl7
