// Inputs that cannot become a message, and outputs that cannot be written:
// each ends with its kind of failure and a clear message, and leaves no
// output file, whole or partial, behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "convert/ConvertError.h"
#include "convert/Converter.h"
#include "convert/Fitting.h"
#include "core/SharedState.h"
#include "sound/CheckSoundFile.h"
#include "tests/convert/ConvertTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace gl7 {
namespace {

using test::FixtureMaker;
using test::TempDir;

std::vector<std::uint8_t> RandomBytes(std::size_t count) {
    test::Noise noise;
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>((noise.Next() + 1) * 127.5);
    }
    return bytes;
}

std::vector<std::uint8_t> Text(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Encodes the speech fixture as stereo 48 kHz FLAC, cuts the file to 60 % of its bytes and moves
// it into the test folder under a new name. For example, 1,000,000 bytes become 600,000. The
// multiplication comes before the integer division, so sizes under ten bytes are not all rounded
// to zero. Both the table row and the damage test build their input here.
std::string TruncatedFlac(FixtureMaker& make, const TempDir& dir) {
    const std::string flac = make.Ffmpeg(make.Speech(), {"-ac", "2", "-ar", "48000"}, "whole.flac");
    const auto size = std::filesystem::file_size(flac);
    std::filesystem::resize_file(flac, size * 6 / 10);
    std::filesystem::rename(flac, dir.File("truncated.flac"));
    return dir.File("truncated.flac");
}

// One row of the table. An empty `failure` means the conversion must succeed, and then `says` is
// looked for in the joined notes instead of the error text. `chip` and `out` default to the
// ordinary case.
struct Case {
    const char* name;
    std::function<std::string(FixtureMaker&, const TempDir&)> input;
    std::optional<ConvertFailure> failure;  // empty: converted
    const char* says;                       // in the message, or in a note when converted
    int chip = 1;
    const char* out = "out.wav";  // within the test's folder
};

// Each input lambda writes its fixture into the row's own folder before the folder is listed.
// Files it makes, such as the FIFO or the folder named folder.wav, therefore belong to the
// "before" listing and are not counted as leftovers. The .mp3 and .m4a rows hold the same kind of
// bytes but expect different messages.
const Case kCases[] = {
    {"empty file", [](FixtureMaker&, const TempDir& d) { return d.Write("empty.wav", {}); },
     ConvertFailure::Unreadable, "не читается как запись звука"},
    {"text named .wav",
     [](FixtureMaker&, const TempDir& d) {
         // Readable UTF-8 text with a sound file's extension and no audio header at all.
         return d.Write("notes.wav", Text("Это не звук, а список дел.\n"));
     },
     ConvertFailure::Unreadable, "не читается как запись звука"},
    {"random bytes named .mp3",
     [](FixtureMaker&, const TempDir& d) { return d.Write("noise.mp3", RandomBytes(100000)); },
     ConvertFailure::Unreadable, "данные повреждены или это не запись звука"},
    {"random bytes named .m4a",
     [](FixtureMaker&, const TempDir& d) { return d.Write("noise.m4a", RandomBytes(100000)); },
     ConvertFailure::Unreadable, "не читается как запись звука"},
    {"a video without sound",
     [](FixtureMaker& m, const TempDir&) {
         // A one-second 64x48 video with no audio stream: a real container, but nothing in it to
         // convert.
         return m.FfmpegGenerated(
             {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=10:d=1", "-c:v", "mpeg4"},
             "silent-film.mp4");
     },
     ConvertFailure::Unreadable, "нет звуковой дорожки"},
    {"a WAV with no samples",
     [](FixtureMaker&, const TempDir& d) {
         // Only the format fields are set, and blockAlign 4 matches two 16-bit channels. No
         // samples are added, so the file has a valid header and no sound.
         test::WavBuilder wav;
         wav.channels = 2;
         wav.bitsPerSample = 16;
         wav.blockAlign = 4;
         wav.sampleRate = 44100;
         return d.Write("nothing.wav", wav.Build());
     },
     ConvertFailure::Unreadable, "нет ни одного отсчёта звука"},
    {"a missing file", [](FixtureMaker&, const TempDir& d) { return d.File("missing.wav"); },
     ConvertFailure::Unreadable, "Не удалось открыть файл"},
    {"a FIFO, which would never end",
     [](FixtureMaker&, const TempDir& d) {
         ::mkfifo(d.File("pipe.wav").c_str(), 0600);
         // Opening a FIFO for reading blocks until a writer appears, so the row expects a refusal
         // by file type before any read is tried.
         return d.File("pipe.wav");
     },
     ConvertFailure::Unreadable, "это не обычный файл"},
    {"digital silence",
     [](FixtureMaker& m, const TempDir&) {
         // -D: no dither, which would be noise, not silence.
         return m.Sox({"-D", "-n", "-r", "48000", "-c", "2", "-b", "16"}, "silence.wav",
                      {"trim", "0", "2"});
     },
     ConvertFailure::Silent, "цифровая тишина"},
    {"noise only",
     [](FixtureMaker& m, const TempDir&) {
         // Pink noise at 0.3 volume is sound but not speech. It ends with the same Silent failure
         // as digital silence, but with a different message.
         return m.Sox({"-n", "-r", "48000", "-c", "2", "-b", "16"}, "hiss.wav",
                      {"synth", "3", "pinknoise", "vol", "0.3"});
     },
     ConvertFailure::Silent, "не найдено речи"},
    {"a truncated FLAC is converted, the damage told", TruncatedFlac, std::nullopt,
     "Файл повреждён: декодировано"},
    {"a message too long for chip 4",
     [](FixtureMaker& m, const TempDir&) { return m.LongSpeech(9.0); }, ConvertFailure::TooLong,
     "при 11025 Гц; с микросхемы 4 помещается не более 5,94 с. Попробуйте --chip 3 или --trim-end.",
     4},
    {"OUT in a missing folder", [](FixtureMaker& m, const TempDir&) { return m.Speech(); },
     ConvertFailure::OutputFailed, "Не удалось записать файл", 1, "no-such-folder/out.wav"},
    {"OUT is a folder",
     [](FixtureMaker& m, const TempDir& d) {
         // Creating a folder where the output should go makes the write fail.
         std::filesystem::create_directory(d.File("folder.wav"));
         return m.Speech();
     },
     ConvertFailure::OutputFailed, "Не удалось записать файл", 1, "folder.wav"},
};

// Lists every entry under `dir`, recursively, as paths relative to `dir`. The list is sorted so
// that two listings compare equal whatever order the iterator returns. Taken before and after a
// failed conversion, it shows that no temporary or partial output stayed behind.
std::vector<std::string> Listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        names.push_back(e.path().lexically_relative(dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each row gets a fresh folder, and the folder is listed after the input is made but before the
// conversion starts. A success must be expected, must carry `says` in its notes and must pass the
// sound check. A ConvertError must have the expected kind and text and leave the listing
// unchanged. Any other exception escapes and fails the test.
TEST(ConvertErrorsTest, EachCaseEndsAsItShouldAndLeavesNoOutput) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FixtureMaker make(dir.Path().string());
        const std::string input = c.input(make, dir);
        const std::string out = dir.File(c.out);
        const std::vector<std::string> before = Listing(dir.Path());
        ConvertOptions options;
        options.Chip = c.chip;
        try {
            const ConvertReport report = ConvertFile(input, out, options);
            // An ASSERT returns from the whole test body, so a row that converts when it should
            // not stops the rows after it.
            ASSERT_FALSE(c.failure.has_value()) << "converted";
            std::string notes;
            for (const auto& n : report.Notes) {
                // The notes are joined with newlines so that `says` may match inside any one of
                // them.
                notes += n + "\n";
            }
            EXPECT_NE(notes.find(c.says), std::string::npos) << notes;
            SharedState state;
            EXPECT_TRUE(CheckSoundFile(state, out).Accepted());
        } catch (const ConvertError& e) {
            ASSERT_TRUE(c.failure.has_value()) << e.what();
            EXPECT_EQ(e.failure(), *c.failure) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // Only the failure path compares listings, because a success is expected to add the
            // output file.
            EXPECT_EQ(Listing(dir.Path()), before) << "something was left behind";
        }
    }
}

TEST(ConvertErrorsTest, TruncatedFlacReportsWhatWasDecoded) {
    TempDir dir;
    FixtureMaker make(dir.Path().string());
    const ConvertReport report = ConvertFile(TruncatedFlac(make, dir), dir.File("out.wav"), {});
    // The truncated file still converts. The report must count at least one skipped packet, and
    // the seconds decoded must equal SecondsBefore, so the length measured is what was actually
    // decoded.
    ASSERT_TRUE(report.Damage.has_value());
    EXPECT_GE(report.Damage->SkippedPackets, 1u);
    // 60 % of the bytes: a good part of the 4.3 s, not all of it.
    EXPECT_GT(report.Damage->DecodedSeconds, 1.5);
    EXPECT_LT(report.Damage->DecodedSeconds, 4.0);
    EXPECT_DOUBLE_EQ(report.Damage->DecodedSeconds, report.SecondsBefore);
}

TEST(ConvertErrorsTest, NotANumberInAFloatWavIsSilencedNotSpread) {
    // Speech in 32-bit float, a tenth of a second of it overwritten with NaN
    // and infinities: one such sample inside the filters would make every
    // later sample of the message garbage.
    TempDir dir;
    FixtureMaker make(dir.Path().string());
    const std::string path =
        make.Ffmpeg(make.Speech(), {"-c:a", "pcm_f32le", "-ar", "48000"}, "float.wav");
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // The sample data starts 8 bytes after the "data" id, past its 4-byte size field. The check
    // keeps the match inside the header rather than somewhere among the sample bytes.
    const std::size_t data = bytes.find("data") + 8;
    ASSERT_LT(data, 200u);
    const float poison[] = {NAN, INFINITY, -INFINITY};
    // At 4 bytes a sample, this overwrites 4800 consecutive floats from sample 48000 on, cycling
    // NaN, +inf and -inf. For one channel at 48 kHz that is a tenth of a second, starting one
    // second in.
    for (std::size_t k = 0; k < 4800; ++k) {
        std::memcpy(&bytes[data + (48000 + k) * 4], &poison[k % 3], 4);
    }
    // The whole buffer is written back at the same size, so only the poisoned samples change.
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();

    const ConvertReport report = ConvertFile(path, dir.File("out.wav"), {});
    ASSERT_TRUE(report.Damage.has_value());
    const test::Message m = test::ReadMessage(dir.File("out.wav"));
    int peak = 0;
    // The peak is measured as the distance from 128 in the unsigned 8-bit bytes. 128 × 10^(−1/20)
    // ≈ 114.1, so 114 is the -1 dBFS peak the clean conversion also reaches.
    for (const std::uint8_t b : m.bytes) {
        peak = std::max(peak, std::abs(b - 128));
    }
    EXPECT_EQ(peak, 114);
    // The trimmed length must match the clean speech's within 50 ms, so the silenced stretch
    // neither cut nor lengthened the message.
    EXPECT_NEAR(report.SecondsAfter,
                ConvertFile(make.Speech(), dir.File("clean.wav"), {}).SecondsAfter, 0.05);
}

TEST(ConvertErrorsTest, TooLongIsRefusedWithItsNumbersAndTrimEndFitsExactly) {
    // 30 s of unbroken speech-like sound between two seconds of silence, so
    // wherever the cut falls, there is sound before it.
    TempDir dir;
    const std::string input = dir.File("long.wav");
    // 34 s at 44100 Hz mono: silence for 2 s, speech-like sound for 30 s, then silence for the
    // last 2 s.
    test::WriteWav16(input, 44100, 1, test::Synthesise(34.0, 44100, [](double t) {
                         return test::SpeechLike(t, 2.0, 30.0);
                     }));
    // No chip holds 30 s even at the low rate, so every chip must refuse. The reported length is
    // 30.35 s: the 30 s of sound plus 0.1 s kept before it and 0.25 s kept after it.
    for (int chip = 1; chip <= 4; ++chip) {
        SCOPED_TRACE("chip " + std::to_string(chip));
        const std::string out = dir.File("fit" + std::to_string(chip) + ".wav");
        ConvertOptions options;
        options.Chip = chip;
        try {
            ConvertFile(input, out, options);
            ADD_FAILURE() << "not refused";
        } catch (const MessageTooLong& e) {
            EXPECT_EQ(e.facts().Rate, kRateLow);
            EXPECT_EQ(e.facts().Chip, chip);
            EXPECT_NEAR(e.facts().Seconds, 30.0 + 0.1 + 0.25, 0.05);  // with the margins
            EXPECT_DOUBLE_EQ(e.facts().MaxSeconds, CapacitySeconds(chip, kRateLow));
            EXPECT_EQ(e.what(), TooLongText(e.facts()));
        }
        // A refusal must leave no output file.
        EXPECT_FALSE(std::filesystem::exists(out));

        options.TrimEnd = true;
        const ConvertReport report = ConvertFile(input, out, options);
        EXPECT_TRUE(report.CutToFit);
        // With a cut, the file fills the chip's space exactly, header included. Chip 1 gives
        // 262144 bytes, and chip 4 gives 262144 − 3 × 65536 = 65536.
        EXPECT_EQ(report.Rate, kRateLow);
        // The flash from the chip on, to the byte.
        EXPECT_EQ(std::filesystem::file_size(out),
                  262144u - 65536u * static_cast<unsigned>(chip - 1));
        SharedState state;
        EXPECT_TRUE(CheckSoundFile(state, out).Accepted());
        EXPECT_NE(report.Notes.back().find("Конец сообщения обрезан"), std::string::npos);
        // The cut fades out over 50 ms: the end is silent, 50 ms before it is not.
        const test::Message m = test::ReadMessage(out);
        // `fade` is 50 ms in samples. At 11025 Hz the integer division gives 551.
        const std::size_t fade = m.rate / 20;
        float tail = 0;
        float before = 0;
        // `tail` is the loudest of the last 10 samples. `before` is the loudest in the window from
        // three fades to one fade before the end, that is, the 100 ms just ahead of the fade.
        for (std::size_t i = 0; i < m.samples.size(); ++i) {
            const float v = std::fabs(m.samples[i]);
            if (i >= m.samples.size() - 10) {
                tail = std::max(tail, v);
            } else if (i >= m.samples.size() - 3 * fade && i < m.samples.size() - fade) {
                before = std::max(before, v);
            }
        }
        // 1/128 is one 8-bit step, so the very end must be at most one step from silence.
        EXPECT_LE(tail, 1.0f / 128);
        EXPECT_GT(before, 0.05f);
    }
}

}  // namespace
}  // namespace gl7
