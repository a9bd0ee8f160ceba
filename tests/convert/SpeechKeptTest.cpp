// The trim keeps the whole of the speech in recordings made by the real
// tools: a tone above the message's band changes nothing, a voice over
// background noise keeps its onsets and starts without a click, a recording
// whose speech lies past the reading limit says so, and `say` keeps the
// synthesiser's ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "convert/ConvertError.h"
#include "convert/Converter.h"
#include "convert/DecodedFile.h"
#include "convert/Quantize.h"
#include "tests/convert/ConvertTestSupport.h"
#include "tests/support/TempDir.h"

namespace gl7 {
namespace {

using test::TempDir;

// The first channel of a file, as the converter reads it.
std::vector<float> ReadMono(const std::string& path, std::uint32_t* rate = nullptr) {
    DecodedFile file(path);
    if (rate != nullptr) {
        *rate = file.Facts().SampleRate;
    }
    std::vector<float> samples;
    file.Read([&](const float* const* data, std::size_t count) {
        samples.insert(samples.end(), data[0], data[0] + count);
        return true;
    });
    return samples;
}

// The share of the speech [speechFrom, speechTo) that the report kept, all
// in seconds of the input.
double KeptShare(const ConvertReport& r, double speechFrom, double speechTo) {
    const double keptFrom = r.SecondsCutAtStart;
    const double keptTo = r.SecondsBefore - r.SecondsCutAtEnd;
    const double overlap = std::min(keptTo, speechTo) - std::max(keptFrom, speechFrom);
    return std::max(0.0, overlap) / (speechTo - speechFrom);
}

class SpeechKeptTest : public ::testing::Test {
  protected:
    SpeechKeptTest() : make_(dir_.Path().string()) {}

    // espeak-ng's sentence at `rate`, after 1 s and before 1.5 s of digital
    // silence; sets where the speech is (its first and last sample over
    // -60 dB of its peak) and where it stands out of a noise (over -20 dB).
    std::string PaddedSpeech(std::uint32_t rate) {
        const std::string path = make_.Sox({make_.Speech()}, "padded.wav",
                                           {"rate", std::to_string(rate), "pad", "1", "1.5"});
        const test::Span span = test::SoundSpan(ReadMono(path), rate, 0.001);
        speechFrom_ = span.start;
        speechTo_ = span.end;
        const test::Span loud = test::SoundSpan(ReadMono(path), rate, 0.1);
        loudFrom_ = loud.start;
        loudTo_ = loud.end;
        return path;
    }

    TempDir dir_;
    test::FixtureMaker make_;
    double speechFrom_ = 0;
    double speechTo_ = 0;
    double loudFrom_ = 0;
    double loudTo_ = 0;
};

TEST_F(SpeechKeptTest, AToneAboveTheMessagesBandChangesNothing) {
    const std::string speech = PaddedSpeech(48000);
    for (const char* hz : {"19000", "15600"}) {
        for (const double rmsDb : {-40.0, -35.0, -30.0}) {
            SCOPED_TRACE(std::string(hz) + " Hz at " + std::to_string(rmsDb) + " dBFS");
            const double amplitude = std::pow(10.0, rmsDb / 20) * std::sqrt(2.0);
            const std::string toned =
                make_.Sox({"-m", "-v", "1", speech, "-v", "1",
                           "|sox -n -r 48000 -c 1 -b 16 -p synth 7 sine " + std::string(hz) +
                               " vol " + std::to_string(amplitude)},
                          "toned.wav");
            const ConvertReport r = ConvertFile(toned, dir_.File("out.wav"), {});
            const double kept = KeptShare(r, speechFrom_, speechTo_);
            std::printf("%s Hz tone at %.0f dBFS: %.1f %% of the speech kept, %.3f s of %.3f s\n",
                        hz, rmsDb, 100 * kept, r.SecondsAfter, r.SecondsBefore);
            EXPECT_GE(kept, 0.95);
            // The tone is not in the message; what was cut is silence there.
            ASSERT_FALSE(r.Notes.empty());
            EXPECT_NE(r.Notes.back().find("Тишина по краям убрана"), std::string::npos)
                << r.Notes.back();
        }
    }
}

TEST_F(SpeechKeptTest, AVoiceOverPinkNoiseKeepsItsOnsetsAndStartsWithoutAClick) {
    std::uint32_t rate = 0;
    const std::vector<float> speech = ReadMono(PaddedSpeech(22050), &rate);
    const std::vector<float> pink = ReadMono(make_.Sox({"-n", "-r", "22050", "-c", "1", "-b", "16"},
                                                       "pink.wav", {"synth", "7", "pinknoise"}));
    ASSERT_GE(pink.size(), speech.size());
    // The speech's active level: the mean square of its frames within 40 dB
    // of the loudest.
    const std::vector<float> frames = FrameMeanSquares(speech, rate);
    const float loudest = *std::max_element(frames.begin(), frames.end());
    double active = 0;
    int count = 0;
    for (const float f : frames) {
        if (f > loudest * 1e-4f) {
            active += f;
            ++count;
        }
    }
    active /= count;
    double noise = 0;
    for (std::size_t i = 0; i < speech.size(); ++i) {
        noise += static_cast<double>(pink[i]) * pink[i];
    }
    noise /= static_cast<double>(speech.size());

    for (const double overNoiseDb : {8.0, 10.0}) {
        SCOPED_TRACE(std::to_string(overNoiseDb) + " dB over the noise");
        const double scale = std::sqrt(active / noise * std::pow(10.0, -overNoiseDb / 10));
        std::vector<float> mixed(speech.size());
        for (std::size_t i = 0; i < speech.size(); ++i) {
            mixed[i] = static_cast<float>(speech[i] + scale * pink[i]);
        }
        test::WriteWav16(dir_.File("noisy.wav"), rate, 1, mixed);
        const ConvertReport r = ConvertFile(dir_.File("noisy.wav"), dir_.File("out.wav"), {});
        const test::Message m = test::ReadMessage(dir_.File("out.wav"));
        const double kept = KeptShare(r, speechFrom_, speechTo_);
        int firstDeviation = 0;
        for (std::size_t i = 0; i < m.rate / 500 && i < m.bytes.size(); ++i) {
            firstDeviation = std::max(firstDeviation, std::abs(m.bytes[i] - 128));
        }
        std::printf(
            "voice %.0f dB over pink noise: %.1f %% kept (%.3f s cut before, %.3f s "
            "after), first 2 ms within %d LSB\n",
            overNoiseDb, 100 * kept, r.SecondsCutAtStart, r.SecondsCutAtEnd, firstDeviation);
        EXPECT_GE(kept, 0.95);
        // Margins stay around the speech in noise too. They are measured from
        // where the speech is found, which in noise is a little inside the
        // part that stands out of it: at least half of each is left here.
        EXPECT_LE(r.SecondsCutAtStart, loudFrom_ - 0.05);
        EXPECT_GE(r.SecondsBefore - r.SecondsCutAtEnd, loudTo_ + 0.1);
        EXPECT_LE(firstDeviation, 12);
        // The noise that was cut is not called silence.
        ASSERT_FALSE(r.Notes.empty());
        EXPECT_NE(r.Notes.back().find("тише речи на"), std::string::npos) << r.Notes.back();
    }
}

TEST_F(SpeechKeptTest, SpeechPastTheReadingLimitIsRefusedNamingTheLimit) {
    // Ten minutes of quiet noise at 8 kHz, then the sentence.
    const std::string noise = make_.Sox({"-n", "-r", "8000", "-c", "1", "-b", "16"}, "noise.wav",
                                        {"synth", "600.5", "whitenoise", "vol", "0.01"});
    const std::string speech = make_.Sox({make_.Speech()}, "speech-8k.wav", {"rate", "8000"});
    const std::string joined = make_.Sox({noise, speech}, "joined.wav");
    try {
        ConvertFile(joined, dir_.File("out.wav"), {});
        ADD_FAILURE() << "converted";
    } catch (const NoSpeechFound& e) {
        EXPECT_TRUE(e.inputCapped());
        EXPECT_NE(std::string(e.what()).find("В первых 600 с записи не найдено речи"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("читается только до 600 с"), std::string::npos)
            << e.what();
    }
    // Within the limit the same refusal does not mention it.
    const std::string shortNoise = make_.Sox({noise}, "short-noise.wav", {"trim", "0", "20"});
    try {
        ConvertFile(shortNoise, dir_.File("out.wav"), {});
        ADD_FAILURE() << "converted";
    } catch (const NoSpeechFound& e) {
        EXPECT_FALSE(e.inputCapped());
        EXPECT_EQ(std::string(e.what()).find("600"), std::string::npos) << e.what();
    }
}

TEST_F(SpeechKeptTest, SayKeepsTheSynthesisersEnding) {
    for (const char* voice : {"ru", "ru+f3"}) {
        SCOPED_TRACE(voice);
        const std::string text = "Проверка системы оповещения.";
        const std::string spoken = dir_.File("spoken.wav");
        ASSERT_TRUE(test::RunTool({"espeak-ng", "-v", voice, "-w", spoken, text}));
        const double synthesised = static_cast<double>(ReadMono(spoken).size()) / 22050;
        const ConvertReport r = SayText(text, voice, dir_.File("out.wav"), {});
        std::printf("%s: espeak-ng %.3f s, say %.3f s written (%.3f s trimmed off the start)\n",
                    voice, synthesised, r.SecondsWritten, r.SecondsCutAtStart);
        EXPECT_NEAR(r.SecondsBefore, synthesised, 0.001);
        EXPECT_EQ(r.SecondsCutAtEnd, 0.0);
        EXPECT_NEAR(r.SecondsWritten + r.SecondsCutAtStart, synthesised, 0.001);
    }
}

}  // namespace
}  // namespace gl7
