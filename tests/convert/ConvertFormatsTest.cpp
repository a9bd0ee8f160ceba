// Every kind of recording operators have, converted from every chip: each
// result is accepted by the sound check, fits, and is still the same speech.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "convert/ConvertError.h"
#include "convert/Converter.h"
#include "convert/Fitting.h"
#include "convert/Quantize.h"
#include "core/SharedState.h"
#include "sound/CheckSoundFile.h"
#include "tests/convert/ConvertTestSupport.h"
#include "tests/support/TempDir.h"

namespace gl7 {
namespace {

using test::FixtureMaker;

// One kind of input. `args` go to ffmpeg after the input file. `container` need only appear
// somewhere in the reported container name, while `codec`, `channels` and `rate` must match the
// report exactly.
struct Format {
    const char* name;
    const char* file;
    std::vector<std::string> args;  // ffmpeg's, after -i speech.wav
    const char* container;          // a part of the demuxer's name
    const char* codec;
    int channels;
    std::uint32_t rate;
    bool listChunk = false;  // the fixture must carry a LIST chunk
};

// Two channels that differ (the right one quieter), with tags, which WAV
// stores in a LIST chunk.
const std::vector<std::string> kStereo = {
    "-af", "pan=stereo|c0=c0|c1=0.7*c0", "-metadata", "title=Проверка", "-metadata", "artist=ГЛ-7"};

// Copies kStereo and appends the row's own arguments, so the shared vector stays untouched.
std::vector<std::string> Stereo(std::vector<std::string> more) {
    std::vector<std::string> args = kStereo;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The test names come from `name`. The 5.1 row builds six channels from the mono speech with
// different positive gains and uses no tags, so its fixture is not checked for a LIST chunk.
const Format kFormats[] = {
    {"WavS16At44k", "s16-44k.wav", Stereo({"-ar", "44100", "-c:a", "pcm_s16le"}), "wav",
     "pcm_s16le", 2, 44100, true},
    {"WavS16At48k", "s16-48k.wav", Stereo({"-ar", "48000", "-c:a", "pcm_s16le"}), "wav",
     "pcm_s16le", 2, 48000, true},
    {"WavS24At44k", "s24-44k.wav", Stereo({"-ar", "44100", "-c:a", "pcm_s24le"}), "wav",
     "pcm_s24le", 2, 44100, true},
    {"WavS24At48k", "s24-48k.wav", Stereo({"-ar", "48000", "-c:a", "pcm_s24le"}), "wav",
     "pcm_s24le", 2, 48000, true},
    {"WavFloatAt44k", "f32-44k.wav", Stereo({"-ar", "44100", "-c:a", "pcm_f32le"}), "wav",
     "pcm_f32le", 2, 44100, true},
    {"WavFloatAt48k", "f32-48k.wav", Stereo({"-ar", "48000", "-c:a", "pcm_f32le"}), "wav",
     "pcm_f32le", 2, 48000, true},
    {"Wav51",
     "surround.wav",
     {"-af", "pan=5.1|FL=c0|FR=0.8*c0|FC=c0|LFE=0.2*c0|BL=0.5*c0|BR=0.5*c0", "-ar", "48000", "-c:a",
      "pcm_s16le"},
     "wav",
     "pcm_s16le",
     6,
     48000},
    {"Flac", "speech.flac", Stereo({"-ar", "48000"}), "flac", "flac", 2, 48000},
    {"OggVorbis", "speech.ogg", Stereo({"-ar", "44100", "-c:a", "libvorbis"}), "ogg", "vorbis", 2,
     44100},
    {"Opus", "speech.opus", Stereo({"-c:a", "libopus", "-b:a", "48k"}), "ogg", "opus", 2, 48000},
    {"Mp3", "speech.mp3", Stereo({"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k"}), "mp3",
     "mp3", 2, 44100},
    {"M4aAac", "speech.m4a", Stereo({"-ar", "44100", "-c:a", "aac", "-b:a", "96k"}), "mp4", "aac",
     2, 44100},
    {"M4aAlac", "alac.m4a", Stereo({"-ar", "48000", "-c:a", "alac"}), "mp4", "alac", 2, 48000},
};

// 10 ms frame levels, for comparing messages at different rates.
std::vector<double> Envelope(const std::vector<float>& x, std::uint32_t rate) {
    // Taking the square root of each frame's mean square gives the frame's RMS level.
    std::vector<double> e;
    for (const float m : FrameMeanSquares(x, rate)) {
        e.push_back(std::sqrt(m));
    }
    return e;
}

// The best correlation of two envelopes within +-10 frames of shift.
double EnvelopeMatch(const std::vector<double>& a, const std::vector<double>& b) {
    // Computes Pearson's correlation at each of the 21 lags, using only the frames where the two
    // envelopes overlap. A shift of up to 10 frames (100 ms) absorbs trims that start slightly
    // apart. `best` starts at -1, the lowest a correlation can be. A lag that yields NaN, from a
    // constant envelope or no overlap, leaves `best` unchanged, because std::max keeps its first
    // argument when the comparison is false.
    double best = -1;
    for (int lag = -10; lag <= 10; ++lag) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        int n = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || j >= static_cast<long>(b.size())) {
                continue;
            }
            const double x = a[i];
            const double y = b[static_cast<std::size_t>(j)];
            sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y, ++n;
        }
        // `sab − sa·sb/n` is n times the covariance. The same factor n in each variance term under
        // the square root cancels it.
        const double cov = sab - sa * sb / n;
        const double r = cov / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
        best = std::max(best, r);
    }
    return best;
}

// `make_` is declared after `dir_`, so the folder exists before the FixtureMaker is built on its
// path. Each test gets a fresh folder.
class ConvertFormatsTest : public ::testing::TestWithParam<Format> {
  protected:
    test::TempDir dir_;
    FixtureMaker make_{dir_.Path().string()};
};

TEST_P(ConvertFormatsTest, EveryChipGivesAFileTheDeviceTakes) {
    const Format& format = GetParam();
    const std::string speech = make_.Speech();
    ASSERT_FALSE(speech.empty());
    const std::string input = make_.Ffmpeg(speech, format.args, format.file);
    // Checks the fixture itself: the tags must have reached a LIST chunk, or the row would not
    // test reading past one.
    if (format.listChunk) {
        std::ifstream in(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_NE(bytes.find("LIST"), std::string::npos) << "the fixture has no LIST chunk";
    }
    // The reference: the speech itself, mono 16-bit as espeak-ng made it.
    const ConvertReport reference = ConvertFile(speech, make_.Path("reference.wav"), {});
    // The reference message is converted with default options, and its envelope is the yardstick
    // for every chip and format.
    const test::Message referenceMessage = test::ReadMessage(make_.Path("reference.wav"));
    const std::vector<double> referenceEnvelope =
        Envelope(referenceMessage.samples, referenceMessage.rate);

    for (int chip = 1; chip <= 4; ++chip) {
        SCOPED_TRACE("chip " + std::to_string(chip));
        const std::string out = make_.Path("chip" + std::to_string(chip) + ".wav");
        ConvertOptions options;
        options.Chip = chip;
        const ConvertReport report = ConvertFile(input, out, options);

        SharedState state;
        const SoundCheckResult check = CheckSoundFile(state, out);
        // The streamed refusal name is evaluated only when the assertion fails, so `Refusal` is
        // dereferenced only when there is one.
        ASSERT_TRUE(check.Accepted()) << RefusalName(*check.Refusal);
        const std::uint64_t size = std::filesystem::file_size(out);
        // The file must fit the chip's capacity plus the header and have an even size. Its size
        // must also agree with what the report and the sound check recorded.
        EXPECT_LE(size, CapacitySamples(chip) + kWavHeaderBytes);
        EXPECT_EQ(size, report.Bytes);
        EXPECT_EQ(size % 2, 0u);
        EXPECT_EQ(state.TotalLength, size);
        EXPECT_EQ(report.Chips, ChipCount(size));

        EXPECT_NE(report.Input.Container.find(format.container), std::string::npos)
            << report.Input.Container;
        EXPECT_EQ(report.Input.Codec, format.codec);
        EXPECT_EQ(report.Input.Channels, format.channels);
        EXPECT_EQ(report.Input.SampleRate, format.rate);
        // The stereo pair is in phase, with the right channel at 0.7 times the left, and the 5.1
        // gains are all positive, so no row should make the converter take a single channel.
        EXPECT_FALSE(report.Damage.has_value());
        EXPECT_FALSE(report.ChannelTaken.has_value());

        // 22050 Hz whenever the trimmed speech fits from the chip; this
        // sentence does from chips 1-3 and needs 11025 Hz from chip 4.
        const std::uint32_t expectedRate =
            SamplesFor(report.SecondsAfter, kRateHigh) <= CapacitySamples(chip) ? kRateHigh
                                                                                : kRateLow;
        // The rate is checked twice: once through the fitting rule and once against the known
        // outcome for this sentence.
        EXPECT_EQ(report.Rate, expectedRate);
        EXPECT_EQ(report.Rate, chip < 4 ? kRateHigh : kRateLow);
        // Whatever the codec, the trim must land within 50 ms of the reference's length.
        EXPECT_NEAR(report.SecondsAfter, reference.SecondsAfter, 0.05);

        const test::Message message = test::ReadMessage(out);
        ASSERT_EQ(message.rate, report.Rate);
        int peak = 0;
        for (const std::uint8_t b : message.bytes) {
            peak = std::max(peak, std::abs(b - 128));
        }
        EXPECT_EQ(peak, 114) << "-1 dBFS is 114 steps from the middle";
        // A match above 0.95 against the reference, despite different rates and codecs, shows the
        // speech is still the same.
        EXPECT_GT(EnvelopeMatch(referenceEnvelope, Envelope(message.samples, message.rate)), 0.95);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertFormatsTest, ::testing::ValuesIn(kFormats),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ConvertVideoTest, TheSoundOfAVideo) {
    test::TempDir dir;
    FixtureMaker make(dir.Path().string());
    const std::string speech = make.Speech();
    // The speech is muxed as AAC under a blue picture. `-shortest` ends the clip with the sound,
    // so the converter has to pick the audio track out of a video container.
    const std::string video = make.FfmpegGenerated(
        {"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10", "-i", speech, "-shortest", "-c:v",
         "mpeg4", "-c:a", "aac", "-ac", "2", "-ar", "44100"},
        "clip.mp4");
    for (int chip = 1; chip <= 4; ++chip) {
        SCOPED_TRACE("chip " + std::to_string(chip));
        ConvertOptions options;
        options.Chip = chip;
        // The same output path serves every chip and is overwritten each time round.
        const std::string out = make.Path("clip.wav");
        const ConvertReport report = ConvertFile(video, out, options);
        SharedState state;
        EXPECT_TRUE(CheckSoundFile(state, out).Accepted());
        EXPECT_LE(std::filesystem::file_size(out), CapacitySamples(chip) + kWavHeaderBytes);
        EXPECT_EQ(report.Input.Codec, "aac");
        EXPECT_GT(report.SecondsAfter, 3.0);
    }
}

// The recording is never replaced by its own message: a conversion onto the
// file it reads is refused before anything is read, and the file stays.
TEST(ConvertInPlaceTest, AFileConvertedOntoItselfIsRefused) {
    test::TempDir dir;
    FixtureMaker make(dir.Path().string());
    const std::string input = make.Ffmpeg(make.Speech(), Stereo({"-ar", "48000"}), "in-place.wav");
    // Reads the whole file as bytes, so the input's contents after the refused conversion can be
    // compared with before.
    const auto read = [&] {
        std::ifstream in(input, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<char> before = read();
    EXPECT_THROW(ConvertFile(input, input, {}), ConvertError);
    EXPECT_EQ(read(), before);
}

}  // namespace
}  // namespace gl7
