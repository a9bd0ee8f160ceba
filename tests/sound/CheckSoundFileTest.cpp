/*
 * Tests CheckSoundFile, which opens a sound file by path or takes bytes read beforehand, judges
 * its header, and on acceptance records the path, the length to send and any given contents in a
 * SharedState. Each test writes bytes built by WavBuilder into a TempDir, runs the check through
 * the fixture, and compares the refusal, the state and the display texts. The table test pins the
 * order in which header fields are judged. Other tests pin the RIFF-size rule, the chip count and
 * truncation. They also show that a refusal keeps an earlier accepted file, and that failures and
 * long chunks leave no descriptor open and read little.
 */
#include "sound/CheckSoundFile.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace gl7 {
namespace {

using test::TempDir;
using test::WavBuilder;
using Chunk = WavBuilder::Chunk;

// Changes when a descriptor is left open.
int OpenDescriptorCount() {
#ifdef _WIN32
    // The C library hands out the lowest free descriptor: one left open
    // moves it up.
    const int probe = ::_open("NUL", _O_RDONLY);
    ::_close(probe);
    // The probe is closed before returning, so calling this never changes the count it measures.
    return probe;
#else
    // The directory iterator's own descriptor is listed too, but it is there on every call, so
    // only a difference between two counts means something.
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
#endif
}

// One TempDir and one SharedState live for the whole test, so each Check sees the state the
// previous one left unless the test resets state_.
class CheckSoundFileTest : public ::testing::Test {
  protected:
    // Table rows all use the default name f.wav, which LayoutTable expects as the recorded name on
    // acceptance.
    SoundCheckResult Check(const std::vector<std::uint8_t>& bytes,
                           const std::string& name = "f.wav") {
        return CheckSoundFile(state_, dir_.Write(name, bytes));
    }

    TempDir dir_;
    SharedState state_;
};

// Starts from a default WavBuilder and applies one change; captureless lambdas convert to this
// function pointer, so each row states only what differs from the default header.
WavBuilder With(void (*change)(WavBuilder&)) {
    WavBuilder b;
    change(b);
    return b;
}

struct LayoutCase {
    const char* name;
    WavBuilder wav;
    std::optional<SoundRefusal> expected;  // empty: accepted
};

// Accepted variants come first, then refusals; 262144 samples is accepted and 262145 refused with
// ErrorLen, and the top-bit and all-ones sizes show the size is compared as unsigned.
const LayoutCase kLayoutCases[] = {
    {"minimal header", WavBuilder{}, std::nullopt},
    {"22050 Hz", With([](WavBuilder& b) { b.sampleRate = 22050; }), std::nullopt},
    {"bytes per second ignored", With([](WavBuilder& b) { b.byteRate = 12345; }), std::nullopt},
    {"fmt 18, extra bytes dropped", With([](WavBuilder& b) {
         // Size 18 is accepted even with an extra-size word of 0xFFFF, so those extra bytes are
         // not followed; sizes 17 and 20 are refused below.
         b.fmtSize = 18;
         b.extraSize = 0xFFFF;
     }),
     std::nullopt},
    {"fact chunk skipped", With([](WavBuilder& b) {
         // A single chunk whose id starts with f is passed over between fmt and data, even an
         // empty one, as the next row shows.
         b.between = {Chunk{"fact", {1, 2, 3, 4}}};
     }),
     std::nullopt},
    {"empty f chunk", With([](WavBuilder& b) {
         b.between = {Chunk{"fxyz", {}}};
     }),
     std::nullopt},
    {"fmt 18 then fact", With([](WavBuilder& b) {
         b.fmtSize = 18;
         b.between = {Chunk{"fact", {9, 9, 9, 9}}};
     }),
     std::nullopt},
    {"only data's first letter compared", With([](WavBuilder& b) { b.dataId = "d\x01\x02\x03"; }),
     std::nullopt},
    {"data size at the limit", With([](WavBuilder& b) { b.samples = 262144; }), std::nullopt},

    {"riff lower case", With([](WavBuilder& b) { b.riffId = "riff"; }),
     SoundRefusal::ErrorFileOpen},
    {"wave lower case", With([](WavBuilder& b) { b.waveId = "wave"; }),
     SoundRefusal::ErrorFileOpen},
    {"fmt in capitals", With([](WavBuilder& b) { b.fmtId = "FMT "; }), SoundRefusal::ErrorFileOpen},
    {"fmt without blank", With([](WavBuilder& b) {
         // The embedded NUL ends the std::string at three characters, so resize(4) is what puts
         // the NUL back as the id's fourth byte.
         b.fmtId = "fmt\0";
         b.fmtId.resize(4);
     }),
     SoundRefusal::ErrorFileOpen},
    {"fmt size 20", With([](WavBuilder& b) { b.fmtSize = 20; }), SoundRefusal::ErrorFileOpen},
    {"fmt size 17", With([](WavBuilder& b) { b.fmtSize = 17; }), SoundRefusal::ErrorFileOpen},
    {"format tag 3", With([](WavBuilder& b) { b.formatTag = 3; }), SoundRefusal::ErrorSoundType},
    {"tag decides before channels", With([](WavBuilder& b) {
         // Tag 2 with two channels gets ErrorSoundType, so the format tag is judged before the
         // channel count.
         b.formatTag = 2;
         b.channels = 2;
     }),
     SoundRefusal::ErrorSoundType},
    {"8-bit stereo", With([](WavBuilder& b) {
         b.channels = 2;
         b.blockAlign = 2;
     }),
     SoundRefusal::ErrorChannels},
    {"16-bit mono: align decides before bits", With([](WavBuilder& b) {
         // Block align 2 is reported as ErrorChannels here, before 16 bits could be reported as
         // ErrorBits.
         b.blockAlign = 2;
         b.bitsPerSample = 16;
     }),
     SoundRefusal::ErrorChannels},
    {"44100 Hz", With([](WavBuilder& b) { b.sampleRate = 44100; }), SoundRefusal::ErrorSamples},
    {"8000 Hz", With([](WavBuilder& b) { b.sampleRate = 8000; }), SoundRefusal::ErrorSamples},
    {"rate with high bytes set", With([](WavBuilder& b) { b.sampleRate = 0x00012B11; }),
     SoundRefusal::ErrorSamples},
    {"16 bits, align 1", With([](WavBuilder& b) { b.bitsPerSample = 16; }),
     SoundRefusal::ErrorBits},
    {"LIST chunk", With([](WavBuilder& b) {
         // LIST is refused, unlike the f chunks above, even though its body is well formed.
         b.between = {Chunk{"LIST", {'I', 'N', 'F', 'O'}}};
     }),
     SoundRefusal::ErrorFileOpen},
    {"two f chunks", With([](WavBuilder& b) {
         // A second f chunk after the first is refused.
         b.between = {Chunk{"fact", {0, 0, 0, 0}}, Chunk{"fact", {0, 0, 0, 0}}};
     }),
     SoundRefusal::ErrorFileOpen},
    {"odd chunk with pad byte", With([](WavBuilder& b) {
         // The size word is set to 3 over a four-byte body whose last byte pads it; that odd size
         // is refused.
         b.between = {Chunk{"fact", {1, 2, 3, 0}, true, 3}};
     }),
     SoundRefusal::ErrorFileOpen},
    {"skipped size with top bit set", With([](WavBuilder& b) {
         // The size word 0x80000004 has its top bit set, and the check refuses it instead of
         // passing over that many bytes.
         b.between = {Chunk{"fact", {1, 2, 3, 4}, true, 0x80000004u}};
     }),
     SoundRefusal::ErrorFileOpen},
    {"data size one over", With([](WavBuilder& b) { b.DataSize(262145); }), SoundRefusal::ErrorLen},
    {"data size top bit (unsigned)", With([](WavBuilder& b) { b.DataSize(0x80000000u); }),
     SoundRefusal::ErrorLen},
    {"data size all ones", With([](WavBuilder& b) { b.DataSize(0xFFFFFFFFu); }),
     SoundRefusal::ErrorLen},
};

// For every row on a fresh state, the refusal must match and SoundFile must be back at -1 whatever
// the outcome. A refusal must leave the name and length as they were, while an acceptance records
// the full path.
TEST_F(CheckSoundFileTest, LayoutTable) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        // Copy taken before the check, so a refusal can be shown to change nothing.
        SharedState before = state_;
        const SoundCheckResult result = Check(c.wav.Build());
        EXPECT_EQ(result.Refusal, c.expected);
        EXPECT_EQ(state_.SoundFile, -1);
        if (c.expected) {
            EXPECT_EQ(state_.SoundFileName, before.SoundFileName);
            EXPECT_EQ(state_.TotalLength, before.TotalLength);
        } else {
            EXPECT_EQ(state_.SoundFileName, dir_.File("f.wav"));
        }
        // Reset so an accepted row cannot leak its name or length into the next row's
        // unchanged-state check.
        state_ = SharedState{};
    }
}

// Size is the real file size and Chips follows ChipCount of it, while TotalLength comes from the
// header; the name text is the last path component, spaces and Cyrillic kept.
TEST_F(CheckSoundFileTest, AcceptedFileTextsAndLength) {
    struct Expect {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t totalLength;
        const char* size;
        const char* chips;
    };
    WavBuilder full;
    // With the 44-byte header the file is 262188 bytes: 262188 − 6 = 262182 is four chips of 65536
    // plus 38 bytes, hence 5.
    full.samples = 262144;
    WavBuilder chip1Edge;  // 65542 bytes: the rest of 6 bytes is not a chip
    // The sample count makes the whole file the given size on top of the 44-byte minimal header.
    chip1Edge.samples = 65542 - 44;
    WavBuilder chip2Edge;
    chip2Edge.samples = 65543 - 44;
    const Expect cases[] = {
        {"minimal", WavBuilder{}.Build(), 44, "44 байт", "1 микросх."},
        {"full flash of sound", full.Build(), 262188, "262188 байт", "5 микросх."},
        {"65542 bytes", chip1Edge.Build(), 65542, "65542 байт", "1 микросх."},
        {"65543 bytes", chip2Edge.Build(), 65543, "65543 байт", "2 микросх."},
        // A RIFF size beyond the file is the header's word: what is sent.
        {"RIFF size past the file", WavBuilder{}.Riff(1000).Build(), 1008, "44 байт", "1 микросх."},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.name);
        // A name with a space and Cyrillic letters checks that the path is stored and split
        // intact.
        const SoundCheckResult result = Check(c.bytes, "Звук с пробелом.wav");
        ASSERT_TRUE(result.Accepted());
        EXPECT_EQ(state_.TotalLength, c.totalLength);
        EXPECT_EQ(state_.SoundFileName, dir_.File("Звук с пробелом.wav"));
        EXPECT_EQ(result.Texts.Name, "Звук с пробелом.wav");
        EXPECT_EQ(result.Texts.Size, c.size);
        EXPECT_EQ(result.Texts.Chips, c.chips);
    }
}

// The run sends RIFF size + 8 bytes (modulo 2^32). A RIFF size that falls
// short of the data chunk would send part of the message, or none, and call
// the write done: such a file is refused with its own text.
TEST_F(CheckSoundFileTest, RiffSizeMustCoverTheDataChunk) {
    struct Case {
        const char* name;
        WavBuilder wav;
        bool accepted;
    };
    WavBuilder message;
    message.samples = 1000;  // data chunk ends at 1044: RIFF size 1036 covers it
    // Each variant copies message and overrides only its RIFF size word.
    const auto withRiff = [&](std::uint32_t riff) { return WavBuilder(message).Riff(riff); };
    WavBuilder withFact = message;
    withFact.fmtSize = 18;
    withFact.between = {Chunk{"fact", {1, 2, 3, 4}}};  // data chunk ends at 1058
    // Modulo 2^32, 0xFFFFFFFF + 8 = 7 and 0xFFFFFFF8 + 8 = 0, both far short of 1044. With fmt 18
    // and fact the data chunk ends at 1058, so 1050 is the least RIFF size that covers it.
    const Case cases[] = {
        {"RIFF size 0", withRiff(0), false},
        {"RIFF size all ones (wraps to 7)", withRiff(0xFFFFFFFFu), false},
        {"RIFF size 0xFFFFFFF8 (wraps to 0)", withRiff(0xFFFFFFF8u), false},
        {"one byte short", withRiff(1035), false},
        {"exactly the data chunk", withRiff(1036), true},
        {"a chunk after the data", withRiff(2000), true},
        {"fmt 18 and fact: one byte short", WavBuilder(withFact).Riff(1049), false},
        {"fmt 18 and fact: exact", WavBuilder(withFact).Riff(1050), true},
        {"empty data, RIFF size 0", WavBuilder{}.Riff(0), false},
        {"empty data, RIFF size 36", WavBuilder{}.Riff(36), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh state per case, so a refused case can be shown to record no name.
        state_ = SharedState{};
        const SoundCheckResult result = Check(c.wav.Build());
        if (c.accepted) {
            EXPECT_TRUE(result.Accepted());
            // riffSize is read back from the builder after Riff set it; 1036 gives 1044, exactly
            // the end of the data chunk.
            EXPECT_EQ(state_.TotalLength, c.wav.riffSize + 8u);
        } else {
            EXPECT_EQ(result.Refusal, SoundRefusal::ErrorRiffSize);
            EXPECT_EQ(state_.SoundFileName, "");
        }
    }
    EXPECT_EQ(RefusalName(SoundRefusal::ErrorRiffSize), "ErrorRiffSize");
    EXPECT_EQ(RefusalText(SoundRefusal::ErrorRiffSize),
              "Размер файла в заголовке меньше его звуковых данных.\r\n"
              "Файл поврежден или записан не до конца.");
}

// Every pair fits ceil((size − 6) / 65536), with zero up to 6; 131079 − 6 = 131073 is two chips
// and one byte, hence 3. The last two rows need more than 32 bits.
TEST_F(CheckSoundFileTest, ChipCountRule) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 0},
        {6, 0},
        {7, 1},
        {44, 1},
        {65536, 1},
        {65542, 1},
        {65543, 2},
        {131078, 2},
        {131079, 3},
        {262188, 5},
        {0x100000000ull, 65536},
        {0x10000002Cull, 65537},
    };
    for (const auto& [size, chips] : cases) {
        EXPECT_EQ(ChipCount(size), chips) << size;
    }
}

// Every prefix shorter than the header must be refused as ErrorFileOpen, from 0 bytes up. The
// uncut file passes, so each refusal comes from the cut alone.
TEST_F(CheckSoundFileTest, TruncationAtEveryByteIsRefused) {
    WavBuilder b;
    b.fmtSize = 18;
    b.between = {Chunk{"fact", {1, 2, 3, 4, 5}}};
    const auto whole = b.Build();
    // HeaderLength gives where the header ends for this builder; the fmt 18 extra bytes and the
    // fact body make the cuts pass through both.
    const std::size_t header = test::HeaderLength(whole, b);
    for (std::size_t length = 0; length < header; ++length) {
        SCOPED_TRACE(length);
        // The cast is there because iterator offsets are signed.
        const std::vector<std::uint8_t> cut(whole.begin(),
                                            whole.begin() + static_cast<long>(length));
        EXPECT_EQ(Check(cut).Refusal, SoundRefusal::ErrorFileOpen);
    }
    EXPECT_TRUE(Check(whole).Accepted());
}

TEST_F(CheckSoundFileTest, RefusalKeepsThePreviouslyAcceptedFile) {
    // Refused with nothing accepted before it, so the name stays empty and the length 0.
    EXPECT_FALSE(Check(WavBuilder{}.DataSize(262145).Build(), "first.wav").Accepted());
    EXPECT_EQ(state_.SoundFileName, "");
    EXPECT_EQ(state_.TotalLength, 0u);

    WavBuilder good;
    good.samples = 100;
    ASSERT_TRUE(Check(good.Build(), "good.wav").Accepted());
    const std::string acceptedName = state_.SoundFileName;

    WavBuilder stereo;
    stereo.channels = 2;
    EXPECT_EQ(Check(stereo.Build(), "bad.wav").Refusal, SoundRefusal::ErrorChannels);
    EXPECT_EQ(state_.SoundFileName, acceptedName);
    // 144 is the good file's length: 44 header bytes plus 100 samples.
    EXPECT_EQ(state_.TotalLength, 144u);
}

// Open failures throw InputOutputError instead of returning a refusal, leave the earlier accepted
// state as it was, and keep nothing open.
TEST_F(CheckSoundFileTest, FileAccessFailuresAreErrorsThatLeaveNothingOpen) {
    const int descriptorsBefore = OpenDescriptorCount();
    ASSERT_TRUE(Check(WavBuilder{}.Build(), "ok.wav").Accepted());
    const SharedState accepted = state_;

    EXPECT_THROW(CheckSoundFile(state_, dir_.File("missing.wav")), InputOutputError);
    EXPECT_THROW(CheckSoundFile(state_, dir_.Path().string()), InputOutputError);  // a folder
    EXPECT_EQ(state_, accepted);
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);

    try {
        CheckSoundFile(state_, dir_.File("missing.wav"));
        FAIL();
    } catch (const InputOutputError& error) {
        // The message must name the file, and the error number must be the system's ENOENT.
        EXPECT_NE(std::string(error.what()).find("missing.wav"), std::string::npos);
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
}

#ifndef _WIN32
// A pipe's size is 0 and its bytes come once: opened by name it is an error
// (gl7tool reads such a file whole first), never a hang and never "0 байт".
TEST_F(CheckSoundFileTest, FifoIsNotOpenedAsASoundFile) {
    const std::string fifo = dir_.File("pipe.wav");
    // The pipe is created in the temp directory and nothing ever writes to it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Counted after mkfifo, which opens nothing, so the count after the check must equal it.
    const int descriptorsBefore = OpenDescriptorCount();
    try {
        CheckSoundFile(state_, fifo);
        ADD_FAILURE() << "a pipe was checked as a file";
    } catch (const InputOutputError& error) {
        EXPECT_NE(std::string(error.what()).find("не обычный файл"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(state_.SoundFile, -1);
    EXPECT_EQ(state_.SoundFileName, "");
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

// Read whole beforehand, the same bytes are checked from memory, and the
// accepted state keeps them for the run.
TEST_F(CheckSoundFileTest, ContentsReadBeforehandAreCheckedAndKept) {
    WavBuilder b;
    b.samples = 300;
    const auto contents = std::make_shared<const std::vector<std::uint8_t>>(b.Build());
    // The path serves only as a name here since the bytes are given: the name text is its last
    // component, and 344 = 44 + 300.
    const SoundCheckResult result = CheckSoundFile(state_, "/dev/stdin", contents);
    ASSERT_TRUE(result.Accepted());
    EXPECT_EQ(result.Texts.Size, "344 байт");
    EXPECT_EQ(result.Texts.Name, "stdin");
    EXPECT_EQ(state_.TotalLength, 344u);
    // The accepted state shares the very same vector, compared by pointer.
    EXPECT_EQ(state_.SoundFileContents, contents);

    WavBuilder stereo;
    stereo.channels = 2;
    SharedState refused;
    EXPECT_EQ(CheckSoundFile(refused, "/dev/stdin",
                             std::make_shared<const std::vector<std::uint8_t>>(stereo.Build()))
                  .Refusal,
              SoundRefusal::ErrorChannels);
    // A refused check on a fresh state stores no contents.
    EXPECT_EQ(refused.SoundFileContents, nullptr);
}
#endif

TEST_F(CheckSoundFileTest, SizeTextTakesTheRealSizeBeyond4GiB) {
    const auto header = WavBuilder{}.Build();
    const std::string path = dir_.Write("huge.wav", header);
    std::error_code error;
    // Extends the 44-byte file to 2^32 + 44 bytes, a hole where sparse files are supported; the
    // test is skipped if the resize fails.
    std::filesystem::resize_file(path, 0x100000000ull + header.size(), error);
    if (error) {
        GTEST_SKIP() << "no room for a sparse 4 GiB file: " << error.message();
    }
    const SoundCheckResult result = CheckSoundFile(state_, path);
    ASSERT_TRUE(result.Accepted());
    // 4294967340 = 2^32 + 44 does not fit 32 bits; the chip count 65537 matches the ChipCount row
    // for 0x10000002C.
    EXPECT_EQ(result.Texts.Size, "4294967340 байт");
    EXPECT_EQ(result.Texts.Chips, "65537 микросх.");
    EXPECT_EQ(state_.TotalLength, 44u);  // the header's word, as sent to the device
}

#ifndef _WIN32
// Bytes this process has read through read() so far.
std::optional<std::uint64_t> BytesReadByThisProcess() {
    // rchar counts the bytes the process received from read-family calls; a missing file or line
    // gives nullopt, so the test can skip.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return std::nullopt;
}

// A chunk of gigabytes before the data (a sparse file here) is passed over,
// not read: the check on the window's thread stays instant. A chunk that runs
// past the end of the file is refused as before.
TEST_F(CheckSoundFileTest, LongChunkIsPassedOverNotRead) {
    // Fits the 32-bit size word while making the body far longer than any allowed read.
    constexpr std::uint32_t kChunk = 0xF0000000u;  // 3.75 GiB
    WavBuilder head;
    head.between = {Chunk{"fact", {}, true, kChunk}};
    std::vector<std::uint8_t> bytes = head.Build();
    // The built file ends with the empty data chunk's 8-byte header; it is saved and cut off so
    // the long body can come before it.
    const std::vector<std::uint8_t> dataChunk(bytes.end() - 8, bytes.end());
    bytes.resize(bytes.size() - 8);  // the data chunk goes after the long body
    // Where the data chunk will start: the header so far plus the declared body.
    const std::uint64_t dataAt = bytes.size() + std::uint64_t{kChunk};
    const auto riff = static_cast<std::uint32_t>(dataAt);  // the file's size - 8
    // Writes riff least significant byte first into bytes 4 to 7, the RIFF size word.
    for (unsigned k = 0; k < 4; ++k) {
        bytes[4 + k] = static_cast<std::uint8_t>(riff >> (8 * k));
    }
    const std::string path = dir_.Write("long fact.wav", bytes);
    std::error_code error;
    // Extending the file to dataAt leaves a hole in place of the long body.
    std::filesystem::resize_file(path, dataAt, error);
    if (error) {
        GTEST_SKIP() << "no room for a sparse file: " << error.message();
    }
    const auto before = BytesReadByThisProcess();
    if (!before) {
        GTEST_SKIP() << "the system does not count the bytes a process reads";
    }
    // Without the data chunk: the chunk runs into the end of the file.
    EXPECT_EQ(CheckSoundFile(state_, path).Refusal, SoundRefusal::ErrorFileOpen);
    {
        // The temporary stream is closed at the end of the statement, before the next check opens
        // the file.
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(dataChunk.data()), 8);
    }
    const auto middle = BytesReadByThisProcess();
    const SoundCheckResult result = CheckSoundFile(state_, path);
    const auto after = BytesReadByThisProcess();
    ASSERT_TRUE(result.Accepted());
    // riff + 8 = dataAt + 8, the whole file's size after the append.
    EXPECT_EQ(state_.TotalLength, dataAt + 8);
    // Each check must read under 1 MiB, far less than the 3.75 GiB body.
    EXPECT_LT(*middle - *before, 1u << 20);
    EXPECT_LT(*after - *middle, 1u << 20);
}
#endif

TEST(SoundRefusalTest, TextsAndNames) {
    EXPECT_EQ(kRefusalCaption, "Ошибка открытия файла");
    EXPECT_EQ(RefusalName(SoundRefusal::ErrorSamples), "ErrorSamples");
    EXPECT_EQ(RefusalText(SoundRefusal::ErrorChannels),
              "Это не монофоническое звучание.\r\nКорректное воспроизведение невозможно.");
    EXPECT_EQ(RefusalText(SoundRefusal::ErrorLen),
              "Слишком большой файл!\r\nУстройство может запомнить максимум 256 Кб.");
}

TEST(FileNameOfPathTest, LastComponent) {
    EXPECT_EQ(FileNameOfPath("/home/op/Речь 1.wav"), "Речь 1.wav");
    EXPECT_EQ(FileNameOfPath("plain.wav"), "plain.wav");
    // A path ending in a separator has an empty last component.
    EXPECT_EQ(FileNameOfPath("/dir/"), "");
}

}  // namespace
}  // namespace gl7
