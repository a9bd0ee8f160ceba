// The conversion's stages one by one: filter, resampler, 8-bit rounding,
// dynamics and the file writer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "convert/BandDecimator.h"
#include "convert/ConvertError.h"
#include "convert/Dynamics.h"
#include "convert/HighPass.h"
#include "convert/Quantize.h"
#include "convert/Resampler.h"
#include "convert/WavWriter.h"
#include "core/SharedState.h"
#include "sound/CheckSoundFile.h"
#include "tests/convert/ConvertTestSupport.h"
#include "tests/support/TempDir.h"

namespace gl7 {
namespace {

using test::ToneAmplitude;
constexpr double kPi = std::numbers::pi;

// A unit sine of `hz` at time t in seconds.
double Sine(double hz, double t) {
    return std::sin(2 * kPi * hz * t);
}

TEST(HighPassTest, TakesOutDcAndHumKeepsSpeechBand) {
    const std::uint32_t rate = 22050;
    std::vector<float> x = test::Synthesise(
        2.0, rate, [](double t) { return 0.3 + 0.2 * Sine(50, t) + 0.3 * Sine(1000, t); });
    FilterZeroPhase(x, ButterworthHighPass(kHighPassHz, rate), 1000);
    const std::size_t from = rate / 2;
    const std::size_t to = 3 * rate / 2;
    double mean = 0;
    for (std::size_t i = from; i < to; ++i) {
        mean += x[i];
    }
    // The mean over the middle second stands for the DC left after filtering.
    EXPECT_NEAR(mean / static_cast<double>(to - from), 0.0, 1e-4);
    EXPECT_NEAR(ToneAmplitude(x, rate, 1000, from, to), 0.3, 0.3 * 0.006);  // within 0.05 dB
    EXPECT_LT(ToneAmplitude(x, rate, 50, from, to), 0.2 * 0.1);             // over 20 dB down
}

TEST(HighPassTest, MovesNothingInTime) {
    // A burst symmetric about its centre stays symmetric about the same sample.
    const std::uint32_t rate = 22050;
    // The burst is a 300 Hz cosine under a raised-cosine envelope of ±20 ms, 441 samples each side
    // at 22050 Hz, centred on sample 11025.
    const std::size_t centre = 11025;
    std::vector<float> x = test::Synthesise(1.0, rate, [&](double t) {
        const double u = t - static_cast<double>(centre) / rate;
        return std::fabs(u) < 0.02
                   ? std::cos(2 * kPi * 300 * u) * (0.5 + 0.5 * std::cos(kPi * u / 0.02))
                   : 0.0;
    });
    FilterZeroPhase(x, ButterworthHighPass(kHighPassHz, rate), 1000);
    // 2000 samples each side reach well past the burst, so anything the filter left on one side
    // only would show.
    for (std::size_t k = 1; k < 2000; ++k) {
        ASSERT_NEAR(x[centre + k], x[centre - k], 1e-4) << k;
    }
}

TEST(HighPassTest, NoStepWhereASignalWithDcBegins) {
    // The recording starts at +0.5 (DC): mirrored padding and a settled filter
    // mean the output starts near zero instead of with a thump.
    const std::uint32_t rate = 11025;
    std::vector<float> x =
        test::Synthesise(0.5, rate, [](double t) { return 0.5 + 0.01 * Sine(440, t); });
    // The last argument is 0.05 s in samples, 551 at 11025 Hz.
    FilterZeroPhase(x, ButterworthHighPass(kHighPassHz, rate),
                    static_cast<std::size_t>(0.05 * rate));
    // With the 0.5 DC gone only the 0.01 tone may remain, so a step at the start would exceed
    // 0.02.
    EXPECT_LT(PeakOf(x), 0.02f);
}

TEST(ResamplerTest, KeepsLevelAndTimingDropsWhatCannotBeKept) {
    const std::uint32_t in = 48000;
    const std::uint32_t out = 11025;
    // 1 kHz stays, 6 kHz is above the new Nyquist frequency, a click marks 1.5 s.
    std::vector<float> x = test::Synthesise(
        3.0, in, [](double t) { return 0.4 * Sine(1000, t) + 0.4 * Sine(6000, t); });
    auto resample = [&](const std::vector<float>& input) {
        // A fresh Resampler per call, so both runs start alike and can be compared sample by
        // sample.
        Resampler resampler(in, out);
        std::vector<float> y;
        // 777 does not divide the input, so pieces end at arbitrary points and the last is short;
        // Finish then flushes what the resampler still holds.
        for (std::size_t at = 0; at < input.size(); at += 777) {  // pieces of an odd size
            resampler.Push(input.data() + at, std::min<std::size_t>(777, input.size() - at), y);
        }
        resampler.Finish(y);
        return y;
    };
    const std::vector<float> y = resample(x);
    // 3 s at 11025 Hz is 33075 samples, allowed to be off by two.
    EXPECT_NEAR(static_cast<double>(y.size()), 3.0 * out, 2);
    const std::size_t from = out / 4;
    const std::size_t to = out;
    EXPECT_NEAR(ToneAmplitude(y, out, 1000, from, to), 0.4, 0.4 * 0.006);
    // 6 kHz lies above 5512.5 Hz and would fold to 11025 - 6000 = 5025 Hz; under 1e-4 of its level
    // is -80 dB.
    EXPECT_LT(ToneAmplitude(y, out, out - 6000.0, from, to), 0.4 * 1e-4);  // alias under -80 dB

    // A click at 1.5 s comes out at 1.5 s: where the two outputs differ most.
    x[static_cast<std::size_t>(1.5 * in)] += 0.9f;
    // The click lands at input sample 72000, so the second run differs from the first only around
    // it.
    const std::vector<float> clicked = resample(x);
    ASSERT_EQ(clicked.size(), y.size());
    std::size_t loudest = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (std::fabs(clicked[i] - y[i]) > std::fabs(clicked[loudest] - y[loudest])) {
            loudest = i;
        }
    }
    // 1.5 s at 11025 Hz is output sample 16537.5, so either neighbour passes.
    EXPECT_NEAR(static_cast<double>(loudest), 1.5 * out, 1);
}

// A signal through the stages that bring it to the band under `edge`, in
// pieces of uneven sizes; sets how many input samples make one output.
std::vector<float> ToBand(const std::vector<float>& x, double rate, double edge,
                          std::size_t& factor) {
    BandPlan plan = PlanBand(rate, edge);
    // The product of both stages' factors: how many input samples make one output sample.
    factor = plan.Halvings.Factor() * plan.Edge.Factor();
    std::vector<float> halved;
    std::vector<float> band;
    std::size_t at = 0;
    // Piece sizes run 1, 7, 49, 343, 2401, 1798, ... (each times 7 modulo 5003), so the halving
    // stage sees pieces of many sizes; the edge stage then gets its whole input at once.
    for (std::size_t piece = 1; at < x.size(); piece = piece * 7 % 5003) {
        const std::size_t count = std::min(piece, x.size() - at);
        plan.Halvings.Push(x.data() + at, count, halved);
        at += count;
    }
    plan.Halvings.Finish(halved);
    plan.Edge.Push(halved.data(), halved.size(), band);
    plan.Edge.Finish(band);
    return band;
}

double MeanSquareDb(const std::vector<float>& y, double reference) {
    double sum = 0;
    // Only the middle half is summed, away from both ends; dividing by y.size()/2 turns the sum
    // into a mean square.
    for (std::size_t i = y.size() / 4; i < 3 * y.size() / 4; ++i) {
        sum += static_cast<double>(y[i]) * y[i];
    }
    return 10 * std::log10(sum / static_cast<double>(y.size() / 2) / reference);
}

TEST(BandDecimatorTest, KeepsTheBandDropsWhatLiesOverItAndMovesNothing) {
    struct Case {
        double rate;
        double edge;
    };
    for (const Case c :
         {Case{16000, 5512.5}, Case{22050, 5512.5}, Case{32000, 5512.5}, Case{44100, 5512.5},
          Case{48000, 5512.5}, Case{96000, 5512.5}, Case{48000, 11025}, Case{8000, 5512.5}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz to under " + std::to_string(c.edge) + " Hz");
        const auto rate = static_cast<std::uint32_t>(c.rate);
        std::size_t factor = 0;
        // The edge itself belongs to the stop side: only frequencies under `edge` must pass.
        for (const double hz : {1000.0, 0.7 * c.edge, c.edge, 15600.0, 19000.0}) {
            // A tone at or over the input's Nyquist frequency cannot be made; at 8000 Hz that
            // skips 5512.5, 15600 and 19000 Hz.
            if (hz >= c.rate / 2) {
                continue;
            }
            const std::vector<float> x =
                test::Synthesise(1.0, rate, [&](double t) { return 0.5 * Sine(hz, t); });
            const std::vector<float> y = ToBand(x, c.rate, c.edge, factor);
            // One output per `factor` inputs, rounded up: 1001 samples with a factor of 4 would
            // give 251.
            ASSERT_EQ(y.size(), (x.size() + factor - 1) / factor);
            // 0.125 is the mean square of a sine of amplitude 0.5, so 0 dB means the level came
            // through unchanged.
            const double db = MeanSquareDb(y, 0.125);
            if (hz < c.edge) {
                EXPECT_NEAR(db, 0.0, 0.1) << hz << " Hz";
            } else {
                EXPECT_LT(db, -60.0) << hz << " Hz";
            }
        }
        // DC goes through without a step at either end.
        const std::vector<float> dc =
            ToBand(std::vector<float>(5000, 0.3f), c.rate, c.edge, factor);
        // Every output sample, the first and last included, must stay within 1e-4 of the 0.3
        // input.
        for (const float y : dc) {
            ASSERT_NEAR(y, 0.3, 1e-4);
        }
        // A burst symmetric about sample 4000 stays symmetric about its output.
        const std::vector<float> burst = test::Synthesise(1.0, rate, [&](double t) {
            const double u = t - 4000 / c.rate;
            // Sine(500, u + 0.25/500) is a 500 Hz cosine of u, so the burst is even about u = 0;
            // its envelope falls to zero at ±10 ms.
            return std::fabs(u) < 0.01 ? Sine(500, u + 0.25 / 500) * std::cos(kPi * u / 0.02) : 0.0;
        });
        const std::vector<float> y = ToBand(burst, c.rate, c.edge, factor);
        // 4000 must be a multiple of factor so that an output sample falls exactly on the centre.
        ASSERT_EQ(4000 % factor, 0u);
        const std::size_t centre = 4000 / factor;
        for (std::size_t k = 1; k < centre; ++k) {
            ASSERT_NEAR(y[centre + k], y[centre - k], 1e-4) << k;
        }
    }
}

TEST(QuantizeTest, RoundsToTheNearestStep) {
    // Steps are 1/128 about 128: 0.4 of a step rounds to 128 and 0.6 to 129, 127/128 is the top
    // code 255, and inputs beyond ±1 clamp to 0 and 255.
    const std::vector<std::pair<float, std::uint8_t>> table = {
        {0.0f, 128},       {1.0f / 128, 129},  {-1.0f / 128, 127}, {0.4f / 128, 128},
        {0.6f / 128, 129}, {-0.6f / 128, 127}, {-1.0f, 0},         {127.0f / 128, 255},
        {2.0f, 255},       {-2.0f, 0},
    };
    std::vector<float> x;
    for (const auto& [in, out] : table) {
        x.push_back(in);
    }
    // Dither off, so the table checks plain rounding.
    const std::vector<std::uint8_t> bytes = ToUnsigned8(x, 11025, false);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(bytes[i], table[i].second) << table[i].first * 128;
    }
}

TEST(QuantizeTest, DitherOnlyWhereTheMessageSounds) {
    const std::uint32_t rate = 22050;
    const std::vector<float> x = test::Synthesise(
        1.5, rate, [](double t) { return t >= 0.5 && t < 1.0 ? 0.0 : 0.3 * Sine(440, t) + 0.001; });
    const std::vector<std::uint8_t> plain = ToUnsigned8(x, rate, false);
    const std::vector<std::uint8_t> dithered = ToUnsigned8(x, rate, true);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Dither moves a sample by at most one step either way.
        ASSERT_LE(std::abs(plain[i] - dithered[i]), 1) << i;
        const bool pause = i >= rate / 2 + 1 && i < rate;  // frames wholly in the pause
        if (pause) {
            ASSERT_EQ(dithered[i], 128) << i;
        }
        changed += plain[i] != dithered[i] ? 1 : 0;
    }
    // Over a fifth of the samples must differ, so the dither really acts where the message sounds.
    EXPECT_GT(changed, x.size() / 5);
    EXPECT_EQ(dithered, ToUnsigned8(x, rate, true)) << "the same input gives the same file";
}

TEST(DynamicsTest, NormalisesThePeakToMinusOneDb) {
    std::vector<float> x = {0.1f, -0.25f, 0.2f};
    const double gain = NormalisePeak(x);
    // -1 dB is 10^(-1/20), about 0.891.
    EXPECT_NEAR(PeakOf(x), std::pow(10.0, -1.0 / 20), 1e-6);
    // The gain comes back in dB: 0.891 / 0.25 is about 11.04 dB.
    EXPECT_NEAR(gain, 20 * std::log10(std::pow(10.0, -1.0 / 20) / 0.25), 1e-6);
    std::vector<float> zeros(10, 0.0f);
    // An all-zero signal is left as it is, with a gain of 0 dB.
    EXPECT_EQ(NormalisePeak(zeros), 0.0);
    EXPECT_EQ(PeakOf(zeros), 0.0f);
}

TEST(DynamicsTest, LimiterTakesSixDbOffThePeaksAndLeavesTheRestAlone) {
    // A steady 300 Hz tone at 0.25 with three 20 ms bursts at 0.9 in it:
    // the bursts are 11 dB over the tone, 5 dB over the limiter's ceiling.
    const std::uint32_t rate = 22050;
    const double bursts[] = {0.5, 0.53, 1.5};  // two close together, one alone
    auto level = [&](double t) {
        for (const double b : bursts) {
            if (t >= b && t < b + 0.02) {
                return 0.9;
            }
        }
        return 0.25;
    };
    const std::vector<float> x =
        test::Synthesise(2.0, rate, [&](double t) { return level(t) * Sine(300, t); });
    std::vector<float> y = x;
    const double reduction = LimitPeaks(y, rate);
    // The returned reduction is the limiter's full depth.
    EXPECT_NEAR(reduction, kLimitDepthDb, 0.01);
    // The factor 1 + 1e-6 allows for float rounding of the limited peak.
    EXPECT_LE(PeakOf(y), PeakOf(x) * std::pow(10.0, -kLimitDepthDb / 20) * (1 + 1e-6));

    double largestStep = 0;
    double previous = 1;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Near means from 10 ms before a burst to 700 ms after its end; everywhere else the output
        // must equal the input exactly.
        const bool nearBurst = std::any_of(std::begin(bursts), std::end(bursts), [&](double b) {
            return t > b - 0.01 && t < b + 0.02 + 0.7;
        });
        if (!nearBurst) {
            ASSERT_EQ(y[i], x[i]) << t << " s is far from every burst";
        }
        // Near zero crossings y/x means little, so the gain is read only where |x| > 0.1; previous
        // starts at 1, the gain before any limiting.
        if (std::fabs(x[i]) > 0.1) {  // where the gain can be read off
            const double gain = y[i] / x[i];
            largestStep = std::max(largestStep, std::fabs(gain - previous));
            previous = gain;
        }
    }
    // Half the level in 5 ms is about 0.5 % a sample; a step would be 50 %.
    EXPECT_LT(largestStep, 0.03);
    // Away from the bursts normalising lifts the tone by the whole depth.
    std::vector<float> plain = x;
    NormalisePeak(plain);
    NormalisePeak(y);
    // Measured from 1.25 s to 1.45 s, after the 0.53 s burst's 0.7 s tail and before the 1.5 s
    // burst; the amplitude ratio is squared to give Db a power ratio.
    const double lifted =
        test::Db(std::pow(ToneAmplitude(y, rate, 300, rate * 5 / 4, rate * 29 / 20) /
                              ToneAmplitude(plain, rate, 300, rate * 5 / 4, rate * 29 / 20),
                          2));
    // The peaks sit kLimitDepthDb lower after limiting, so normalising lifts the tone that much
    // more than in the plain copy.
    EXPECT_NEAR(lifted, kLimitDepthDb, 0.1);
}

class WavWriterTest : public ::testing::Test {
  protected:
    // Sorted, so two listings compare equal whatever order the directory gives.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    test::TempDir dir_;
};

TEST_F(WavWriterTest, MinimalHeaderByteForByte) {
    // 36 + 232 = 268 = 0x010C and 22050 = 0x5622, both little-endian; for mono 8-bit the byte rate
    // equals the sample rate and block align is 1.
    const std::vector<std::uint8_t> expected = {
        'R',  'I',  'F', 'F', 0x0C, 0x01, 0,   0,    // 36 + 232
        'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',  //
        16,   0,    0,   0,   1,    0,    1,   0,    // fmt size, PCM, mono
        0x22, 0x56, 0,   0,   0x22, 0x56, 0,   0,    // 22050 Hz, 22050 bytes/s
        1,    0,    8,   0,   'd',  'a',  't', 'a',  // block align, bits
        232,  0,    0,   0};
    EXPECT_EQ(MinimalWavHeader(22050, 232), expected);
}

TEST_F(WavWriterTest, WritesAFileTheCheckAcceptsAndReplacesAnOldOne) {
    // A 3-byte file already stands at the path, so the write must replace it.
    const std::string path = dir_.Write("message.wav", {1, 2, 3});
    const std::vector<std::uint8_t> samples(1000, 128);
    WriteMonoU8Wav(path, 11025, samples);
    SharedState state;
    const SoundCheckResult check = CheckSoundFile(state, path);
    EXPECT_TRUE(check.Accepted());
    // 1000 samples after the 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(path), 1044u);
    // A single entry shows that no temporary file was left beside the result.
    EXPECT_EQ(Names(), std::vector<std::string>{"message.wav"});
    // Made with the usual permissions, not a temporary file's private ones.
    const auto perms = std::filesystem::status(path).permissions();
    EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
}

TEST_F(WavWriterTest, UnwritablePlacesLeaveNothingBehind) {
    const std::string file = dir_.Write("plain-file", {1});
    std::filesystem::create_directory(dir_.Path() / "a-folder");
    const std::vector<std::string> before = Names();
    // Three ways to fail: the parent folder does not exist, the parent is a plain file, and the
    // path itself is a folder.
    for (const std::string& path : {dir_.File("missing-folder/out.wav"),
                                    dir_.File("plain-file/out.wav"), dir_.File("a-folder")}) {
        SCOPED_TRACE(path);
        try {
            WriteMonoU8Wav(path, 11025, std::vector<std::uint8_t>(100, 128));
            ADD_FAILURE() << "written";
        } catch (const ConvertError& e) {
            EXPECT_EQ(e.failure(), ConvertFailure::OutputFailed);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        // Each failure leaves the folder exactly as it was.
        EXPECT_EQ(Names(), before);
    }
    // Writing to a-folder must not have put a file inside it either.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path() / "a-folder"));
}

}  // namespace
}  // namespace gl7
