// What the conversion does to the sound: nothing folds back from above the
// new Nyquist frequency, a clean tone stays clean at 8 bits, the trim finds
// the message's margins, and the filter, channel choice, limiter and
// dither do what they are for.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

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

using test::Db;
using test::SpeechLike;
using test::TempDir;
constexpr double kPi = std::numbers::pi;

double Sine(double hz, double t) {
    return std::sin(2 * kPi * hz * t);
}

// 1 from `on` to `off`, with 10 ms raised-cosine ramps inside; 0 elsewhere.
double Gate(double t, double on, double off) {
    const double ramp = 0.01;
    if (t < on || t >= off) {
        return 0;
    }
    const double edge = std::min(t - on, off - t);
    return edge >= ramp ? 1.0 : 0.5 - 0.5 * std::cos(kPi * edge / ramp);
}

// Interleaves equal-length channels.
std::vector<float> Interleave(const std::vector<std::vector<float>>& channels) {
    std::vector<float> out;
    for (std::size_t i = 0; i < channels[0].size(); ++i) {
        for (const auto& c : channels) {
            out.push_back(c[i]);
        }
    }
    return out;
}

class ConvertQualityTest : public ::testing::Test {
  protected:
    // Converts a mono 48 kHz signal; returns the report and the message.
    std::pair<ConvertReport, test::Message> Convert(const std::vector<float>& signal,
                                                    const ConvertOptions& options = {},
                                                    std::uint32_t rate = 48000) {
        const std::string in = dir_.File("in.wav");
        test::WriteWav16(in, rate, 1, signal);
        const ConvertReport report = ConvertFile(in, dir_.File("out.wav"), options);
        return {report, test::ReadMessage(dir_.File("out.wav"))};
    }

    TempDir dir_;
};

TEST_F(ConvertQualityTest, SixKilohertzLeavesNoAliasAt11025) {
    // Tones from 0.5 s to 2.5 s between digital silence, faded in and out
    // over 10 ms so no edge rings above the tone.
    const auto signal = test::Synthesise(3.0, 48000, [](double t) {
        return 0.45 * (Sine(1000, t) + Sine(6000, t)) * Gate(t, 0.5, 2.5);
    });
    ConvertOptions options;
    options.Rate = kRateLow;
    const auto [report, m] = Convert(signal, options);
    ASSERT_EQ(m.rate, kRateLow);
    const std::size_t from = m.rate / 2;
    const std::size_t to = 3 * m.rate / 2;
    const double alias = test::ToneAmplitude(m.samples, m.rate, kRateLow - 6000.0, from, to);
    const double wanted = test::ToneAmplitude(m.samples, m.rate, 1000, from, to);
    const double aliasDb = 20 * std::log10(alias);
    std::printf("6 kHz at 48 kHz -> 11025 Hz: alias at 5025 Hz %.1f dBFS, 1 kHz %.2f dBFS\n",
                aliasDb, 20 * std::log10(wanted));
    EXPECT_LT(aliasDb, -60.0);
    EXPECT_NEAR(20 * std::log10(wanted), -1.0, 0.2);  // the 1 kHz tone is the peak
}

TEST_F(ConvertQualityTest, MinusSixDbSineComesOutWithSinadOfAtLeast45Db) {
    const auto signal = test::Synthesise(
        3.0, 48000, [](double t) { return 0.5 * Sine(1000, t) * Gate(t, 0.5, 2.5); });
    for (const std::uint32_t rate : {kRateHigh, kRateLow}) {
        ConvertOptions options;
        options.Rate = rate;
        const auto [report, m] = Convert(signal, options);
        const double sinad = test::SinadDb(m.samples, m.rate, 1000, m.rate / 2, 3 * m.rate / 2);
        std::printf("-6 dBFS 1 kHz at %u Hz: SINAD %.1f dB\n", rate, sinad);
        EXPECT_GE(sinad, 45.0) << rate;
    }
}

struct PaddedCase {
    const char* name;
    double snrDb;  // speech RMS over noise RMS; infinite: digital silence
    double fade;   // the speech's soft ending
    bool click;    // a click half a second before the speech
};

TEST_F(ConvertQualityTest, PaddedSpeechIsTrimmedToItsMargins) {
    // Speech-like sound from 1.0 s to 3.0 s in 4.5 s: kept from 0.9 s to 3.25 s.
    const PaddedCase cases[] = {
        {"20 dB SNR", 20, 0.02, false},
        {"35 dB SNR", 35, 0.02, false},
        {"50 dB SNR, soft ending", 50, 0.3, false},
        {"digital silence, soft ending", INFINITY, 0.3, false},
        {"35 dB SNR, a click first", 35, 0.02, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Noise noise;
        const double speechRms = 0.22;  // of SpeechLike, roughly
        const double noiseAmplitude =
            std::isinf(c.snrDb) ? 0.0 : speechRms * std::pow(10.0, -c.snrDb / 20) * std::sqrt(3.0);
        auto signal = test::Synthesise(4.5, 48000, [&](double t) {
            return SpeechLike(t, 1.0, 2.0, c.fade) + noiseAmplitude * noise.Next();
        });
        if (c.click) {
            signal[24000] = 0.95f;
        }
        const auto [report, m] = Convert(signal);
        EXPECT_NEAR(report.SecondsAfter, 2.35, 0.05);
        EXPECT_NEAR(m.Seconds(), report.SecondsAfter, 0.001);
        // The speech starts 100 ms into the message.
        const auto frames = FrameMeanSquares(m.samples, m.rate);
        const float loudest = *std::max_element(frames.begin(), frames.end());
        const auto onset = std::find_if(frames.begin(), frames.end(),
                                        [&](float f) { return f > loudest * 0.05f; });
        EXPECT_NEAR(static_cast<double>(onset - frames.begin()) / 100, 0.1, 0.05);
    }
}

TEST_F(ConvertQualityTest, RealSpeechPaddedWithNoiseIsTrimmedLikeInSilence) {
    // espeak-ng's sentence after 1 s and before 1.5 s of digital silence, and
    // the same with noise about 35 dB under the speech over all of it.
    test::FixtureMaker make(dir_.Path().string());
    const std::string padded = make.Sox({make.Speech()}, "padded.wav", {"pad", "1", "1.5"});
    const std::string noisy =
        make.Sox({"-m", padded, "-v", "0.01", "|sox -n -r 22050 -c 1 -b 16 -p synth 7 whitenoise"},
                 "noisy.wav");
    const ConvertReport quiet = ConvertFile(padded, dir_.File("quiet.wav"), {});
    const ConvertReport report = ConvertFile(noisy, dir_.File("noisy-out.wav"), {});
    std::printf("espeak-ng sentence: %.3f s kept of %.3f s in silence, %.3f s of %.3f s in noise\n",
                quiet.SecondsAfter, quiet.SecondsBefore, report.SecondsAfter, report.SecondsBefore);
    EXPECT_LT(quiet.SecondsAfter, quiet.SecondsBefore - 2.0);
    EXPECT_NEAR(report.SecondsAfter, quiet.SecondsAfter, 0.05);
}

TEST_F(ConvertQualityTest, PhaseInvertedStereoTakesTheLoudestChannel) {
    test::Noise noise;
    std::vector<std::vector<float>> channels(2);
    for (const auto& s :
         test::Synthesise(4.5, 48000, [](double t) { return SpeechLike(t, 1.0, 2.0); })) {
        channels[0].push_back(static_cast<float>(0.8 * s + 0.002 * noise.Next()));
        channels[1].push_back(static_cast<float>(-0.7 * s + 0.002 * noise.Next()));
    }
    test::WriteWav16(dir_.File("inverted.wav"), 48000, 2, Interleave(channels));
    const ConvertReport report = ConvertFile(dir_.File("inverted.wav"), dir_.File("out.wav"), {});
    ASSERT_TRUE(report.ChannelTaken.has_value());
    EXPECT_EQ(*report.ChannelTaken, 1);  // counted from 1, as the note says
    EXPECT_NE(report.Notes[0].find("противофазе"), std::string::npos);
    EXPECT_NEAR(report.SecondsAfter, 2.35, 0.05);

    // The same pair in phase: the mean is used.
    for (auto& x : channels[1]) {
        x = -x;
    }
    test::WriteWav16(dir_.File("in-phase.wav"), 48000, 2, Interleave(channels));
    EXPECT_FALSE(ConvertFile(dir_.File("in-phase.wav"), dir_.File("out.wav"), {}).ChannelTaken);
}

TEST_F(ConvertQualityTest, PhoneLikeInputLosesDcHumAndRumble) {
    test::Noise noise;
    const auto signal = test::Synthesise(4.5, 48000, [&](double t) {
        return SpeechLike(t, 1.0, 2.0, 0.02) * 0.6 + 0.15 + 0.1 * Sine(50, t) + 0.08 * Sine(20, t) +
               0.002 * noise.Next();
    });
    const auto [report, m] = Convert(signal);
    EXPECT_NEAR(report.SecondsAfter, 2.35, 0.05);
    double mean = 0;
    for (const float x : m.samples) {
        mean += x;
    }
    mean /= static_cast<double>(m.samples.size());
    const double hum = test::ToneAmplitude(m.samples, m.rate, 50, 0, m.samples.size());
    std::printf("phone-like input: DC %.4f, 50 Hz hum %.1f dBFS in the message\n", mean,
                20 * std::log10(hum));
    EXPECT_LT(std::fabs(mean), 0.5 / 128);
    // The hum went in some 14 dB under the speech's peak; two passes of the
    // filter take about 24 dB off at 50 Hz.
    EXPECT_LT(20 * std::log10(hum), -35.0);
}

TEST_F(ConvertQualityTest, LimiterRaisesTheSpeechLevelNotTheBackground) {
    // espeak-ng's sentence over white noise some 25 dB under it.
    test::FixtureMaker make(dir_.Path().string());
    const std::string padded = make.Sox({make.Speech()}, "padded.wav", {"pad", "0.5", "0.5"});
    const std::string noisy =
        make.Sox({"-m", padded, "-v", "0.02", "|sox -n -r 22050 -c 1 -b 16 -p synth 6 whitenoise"},
                 "noisy.wav");
    // The speech: the mean square of the louder half of the frames; the
    // background: of the quietest tenth.
    struct Levels {
        double speech;
        double background;
    };
    auto levels = [](const test::Message& m) {
        std::vector<float> frames = FrameMeanSquares(m.samples, m.rate);
        std::sort(frames.begin(), frames.end());
        auto mean = [&](std::size_t from, std::size_t to) {
            double sum = 0;
            for (std::size_t k = from; k < to; ++k) {
                sum += frames[k];
            }
            return Db(sum / static_cast<double>(to - from));
        };
        return Levels{mean(frames.size() / 2, frames.size()), mean(0, frames.size() / 10)};
    };
    ConvertOptions plainOptions;
    plainOptions.Limit = false;
    ConvertFile(noisy, dir_.File("plain.wav"), plainOptions);
    ConvertFile(noisy, dir_.File("limited.wav"), {});
    const Levels plain = levels(test::ReadMessage(dir_.File("plain.wav")));
    const Levels limited = levels(test::ReadMessage(dir_.File("limited.wav")));
    std::printf("speech %.1f -> %.1f dBFS, background %.1f -> %.1f dBFS\n", plain.speech,
                limited.speech, plain.background, limited.background);
    EXPECT_GT(limited.speech - plain.speech, 3.0);
    EXPECT_LT(limited.background - plain.background, 6.1);  // the depth, at most
    // Over the speech the background rises by no more than 3 dB.
    EXPECT_LT((limited.background - limited.speech) - (plain.background - plain.speech), 3.0);
}

TEST_F(ConvertQualityTest, DitherLeavesPausesClean) {
    // Two phrases with a second of digital silence between them.
    const auto signal = test::Synthesise(
        5.0, 48000, [](double t) { return SpeechLike(t, 0.5, 1.5) + SpeechLike(t, 3.0, 1.5); });
    ConvertOptions options;
    options.Dither = true;
    const auto [report, dithered] = Convert(signal, options);
    const auto [plainReport, plain] = Convert(signal);
    ASSERT_EQ(dithered.bytes.size(), plain.bytes.size());
    // The message starts at 0.4 s: the pause lies 1.6 s to 2.6 s into it.
    const std::size_t from = static_cast<std::size_t>(1.65 * dithered.rate);
    const std::size_t to = static_cast<std::size_t>(2.55 * dithered.rate);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < plain.bytes.size(); ++i) {
        if (i >= from && i < to) {
            ASSERT_EQ(dithered.bytes[i], 128) << i;
        }
        changed += dithered.bytes[i] != plain.bytes[i] ? 1 : 0;
    }
    EXPECT_GT(changed, plain.bytes.size() / 5);
}

TEST_F(ConvertQualityTest, InputIsReadUpToTenMinutes) {
    // Ten minutes and a second at 8 kHz, speech-like at the start.
    const auto signal =
        test::Synthesise(601.0, 8000, [](double t) { return SpeechLike(t, 1.0, 2.0); });
    const auto [report, m] = Convert(signal, {}, 8000);
    EXPECT_TRUE(report.InputCapped);
    EXPECT_DOUBLE_EQ(report.SecondsBefore, 600.0);
    EXPECT_NE(report.Notes[0].find("прочитаны только первые 600 с"), std::string::npos);
    EXPECT_NEAR(report.SecondsAfter, 2.35, 0.05);
}

TEST_F(ConvertQualityTest, ProgressRisesToTheEndAndACancelLeavesNothing) {
    const auto signal =
        test::Synthesise(4.5, 48000, [](double t) { return SpeechLike(t, 1.0, 2.0); });
    const std::string in = dir_.File("in.wav");
    test::WriteWav16(in, 48000, 1, signal);
    std::vector<double> seen;
    ConvertOptions options;
    options.Progress = [&](double share) {
        seen.push_back(share);
        return true;
    };
    ConvertFile(in, dir_.File("out.wav"), options);
    ASSERT_GT(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);

    for (const double stopAt : {0.0, 0.65, 0.9, 1.0}) {
        SCOPED_TRACE(stopAt);
        options.Progress = [&](double share) { return share < stopAt; };
        try {
            ConvertFile(in, dir_.File("cancelled.wav"), options);
            ADD_FAILURE() << "not cancelled";
        } catch (const ConvertError& e) {
            EXPECT_EQ(e.failure(), ConvertFailure::Cancelled);
        }
        EXPECT_FALSE(std::filesystem::exists(dir_.File("cancelled.wav")));
    }
}

TEST_F(ConvertQualityTest, SpokenTextBecomesAMessage) {
    const std::string out = dir_.File("say.wav");
    const ConvertReport report = SayText("Проверка связи. Раз, два, три.", "ru", out, {});
    SharedState state;
    EXPECT_TRUE(CheckSoundFile(state, out).Accepted());
    EXPECT_EQ(report.Input.Container, "espeak-ng");
    EXPECT_EQ(report.Rate, kRateHigh);
    EXPECT_GT(report.SecondsAfter, 1.0);
    EXPECT_LT(report.SecondsAfter, 5.0);

    struct Bad {
        const char* text;
        const char* voice;
        const char* says;
    };
    for (const Bad& bad : {Bad{"", "ru", "Нет текста"}, Bad{"  \n", "ru", "Нет текста"},
                           Bad{"Проверка", "no-such-voice", "нет голоса"}}) {
        try {
            SayText(bad.text, bad.voice, out + ".bad", {});
            ADD_FAILURE() << "spoken: " << bad.text;
        } catch (const ConvertError& e) {
            EXPECT_EQ(e.failure(), ConvertFailure::BadRequest);
            EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(out + ".bad"));
    }
}

}  // namespace
}  // namespace gl7
