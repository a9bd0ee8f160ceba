/*
 * Helpers for the conversion tests: they run the fixture tools, write 16-bit WAV input, synthesise
 * and measure signals, and read back the 8-bit files the converter writes. A tool that fails adds
 * a test failure through ADD_FAILURE and returns false instead of throwing, so a test carries on
 * and reports every failure. FixtureMaker puts each output in its folder through Path and keeps
 * one piece of state, the cached speech recording, which LongSpeech reaches through Speech. The
 * measurements take a half-open sample range [from, to), so a test can leave out the ends of a
 * signal.
 */
#include "tests/convert/ConvertTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "tests/support/RunProcess.h"
#include "tests/support/WavBuilder.h"

namespace gl7::test {

bool RunTool(const std::vector<std::string>& argv, int deadlineMs) {
    // A tool killed at the deadline has failed the test already, with its output.
    const ProcessResult run = RunProcess(argv, Process::Millis(deadlineMs));
    // Only exit code 0 counts as success; any other code adds a failure with the joined command
    // line and the tool's stderr.
    if (run.exitCode != 0) {
        std::string command;
        for (const auto& a : argv) {
            // Each argument is followed by a space, so the message reads like "ffmpeg -i a.wav
            // failed (exit 1): ...".
            command += a + " ";
        }
        ADD_FAILURE() << command << "failed (exit " << run.exitCode << "): " << run.err;
        return false;
    }
    return true;
}

void WriteWav16(const std::string& path, std::uint32_t rate, int channels,
                const std::vector<float>& interleaved) {
    // Two bytes per 16-bit sample; interleaved.size() already counts the samples of every channel.
    const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    WavBuilder header;
    header.channels = static_cast<std::uint16_t>(channels);
    header.sampleRate = rate;
    header.blockAlign = static_cast<std::uint16_t>(channels * 2);
    // blockAlign is one frame; stereo at 22050 Hz gives blockAlign 4 and byteRate 88200.
    header.byteRate = rate * header.blockAlign;
    header.bitsPerSample = 16;
    // The samples follow the header, which gives their sizes.
    std::vector<std::uint8_t> bytes = header.DataSize(dataBytes).Riff(36 + dataBytes).Build();
    for (const float x : interleaved) {
        // Clamping to just under +1 keeps the product within int16: -1.0 gives -32768, anything
        // from 32767/32768 up gives 32767, and 0.5 gives 16384.
        const long v =
            std::lround(std::clamp(static_cast<double>(x), -1.0, 32767.0 / 32768) * 32768);
        // The signed value is taken as its two's-complement bit pattern and written low byte
        // first: -32768 becomes 0x8000, written 0x00 then 0x80.
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<float> Synthesise(double seconds, std::uint32_t rate,
                              const std::function<double(double)>& at) {
    // The count is rounded to the nearest sample: 0.5 s at 11025 Hz gives llround(5512.5) = 5513;
    // sample i is taken at time i / rate.
    std::vector<float> x(static_cast<std::size_t>(std::llround(seconds * rate)));
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(at(static_cast<double>(i) / rate));
    }
    return x;
}

Message ReadMessage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a path that cannot be opened gives an empty vector and so the
    // short-file failure below.
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    Message m;
    // A file under the 44-byte header adds a failure and returns a Message with rate 0 and no
    // samples.
    if (file.size() < 44) {
        ADD_FAILURE() << path << " is shorter than a header";
        return m;
    }
    // Bytes 24 to 27 hold the sample rate, little-endian; the top byte is cast to uint32 before
    // its shift so a byte of 0x80 or more is not shifted into an int's sign bit.
    m.rate = file[24] | file[25] << 8 | file[26] << 16 | static_cast<std::uint32_t>(file[27]) << 24;
    m.bytes.assign(file.begin() + 44, file.end());
    for (const std::uint8_t b : m.bytes) {
        // Unsigned 8-bit samples centre on 128: 128 reads 0, 0 reads -1 and 255 reads 127/128.
        m.samples.push_back((static_cast<float>(b) - 128.0f) / 128.0f);
    }
    return m;
}

double ToneAmplitude(const std::vector<float>& x, std::uint32_t rate, double hz, std::size_t from,
                     std::size_t to) {
    double re = 0;
    double im = 0;
    double windowSum = 0;
    const double n = static_cast<double>(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const double k = static_cast<double>(i - from);
        // A Hann window over k = 0 .. n-1 of the range, 0 at `from` and 1 in the middle.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / n);
        // The phase counts from sample 0, not from `from`; that turns re and im together and
        // leaves the magnitude as it is.
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(phase);
        im += w * x[i] * std::sin(phase);
        windowSum += w;
    }
    // A sine of amplitude A sums to about A/2 times the window's sum, so twice the magnitude over
    // windowSum gives A back.
    return 2 * std::hypot(re, im) / windowSum;
}

double SinadDb(const std::vector<float>& x, std::uint32_t rate, double hz, std::size_t from,
               std::size_t to) {
    // Least squares for a*cos + b*sin + c: the normal equations, 3x3.
    double m[3][4] = {};
    // Accumulates the normal equations: sums of basis[r]*basis[c] in columns 0..2 and the
    // right-hand side, sums of basis[r]*x, in column 3.
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double basis[3] = {std::cos(phase), std::sin(phase), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r][c] += basis[r] * basis[c];
            }
            m[r][3] += basis[r] * x[i];
        }
    }
    // Each pivot m[p][p] is used where it stands; after the three passes the left 3x3 block is
    // diagonal.
    for (int p = 0; p < 3; ++p) {  // Gauss-Jordan; the matrix is well conditioned
        for (int r = 0; r < 3; ++r) {
            if (r != p) {
                const double f = m[r][p] / m[p][p];
                for (int c = 0; c < 4; ++c) {
                    m[r][c] -= f * m[p][c];
                }
            }
        }
    }
    // With the left block diagonal, each unknown is its row's right-hand side over its diagonal
    // entry.
    const double a = m[0][3] / m[0][0];
    const double b = m[1][3] / m[1][1];
    const double dc = m[2][3] / m[2][2];
    double signal = 0;
    double rest = 0;
    // DC is on neither side: signal is the fitted sine's power and rest what is left after taking
    // away the sine and DC, so an offset alone does not lower the result.
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double fitted = a * std::cos(phase) + b * std::sin(phase);
        signal += fitted * fitted;
        const double e = x[i] - fitted - dc;
        rest += e * e;
    }
    // A rest of one hundredth of the signal's power gives 20 dB.
    return Db(signal / rest);
}

Span SoundSpan(const std::vector<float>& x, std::uint32_t rate, double fraction) {
    float peak = 0;
    for (const float v : x) {
        peak = std::max(peak, std::fabs(v));
    }
    // The threshold follows the loudest sample: with fraction 0.1 and a peak of 0.8, samples over
    // 0.08 count.
    const double level = peak * fraction;
    std::size_t first = x.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > level) {
            first = std::min(first, i);
            last = i;
        }
    }
    // end is one past the last loud sample, so it is never earlier than that sample's own time
    // plus one sample.
    return Span{static_cast<double>(first) / rate, static_cast<double>(last + 1) / rate};
}

double SpeechLike(double t, double start, double length, double fade) {
    if (t < start || t >= start + length) {
        return 0;
    }
    const double u = t - start;
    // The voice's phase follows absolute time t, the syllable envelope the time u since start; the
    // five harmonic amplitudes add up to 0.9, the most the voice can reach.
    const double w = 2 * std::numbers::pi * 150 * t;
    const double voice = 0.35 * std::sin(w) + 0.25 * std::sin(2 * w + 0.3) +
                         0.15 * std::sin(3 * w + 1.1) + 0.1 * std::sin(8 * w + 0.7) +
                         0.05 * std::sin(17 * w + 2.0);
    const double syllables = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 4 * u);
    // The ending falls by 30 dB, like a voice trailing off.
    const double toEnd = start + length - t;
    // At toEnd = fade the factor is 1, at fade/2 it is 10^-0.75, about 0.18 (-15 dB), and it nears
    // 10^-1.5 (-30 dB) at the very end.
    const double ending = toEnd < fade ? std::pow(10.0, -1.5 * (1 - toEnd / fade)) : 1.0;
    return voice * syllables * ending;
}

// Three xorshift steps on the 64-bit state; every Noise starts from the same state, so each one
// gives the same sequence.
double Noise::Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // The top 53 bits scaled by 2^-52 lie in [0, 2); taking 1 away gives [-1, 1).
    return static_cast<double>(state_ >> 11) * 0x1.0p-52 - 1.0;
}

double Db(double ratio) {
    // A power ratio of 2 gives about 3.01 dB, 100 gives 20 dB.
    return 10 * std::log10(ratio);
}

}  // namespace gl7::test

namespace gl7::test {

std::string FixtureMaker::Speech() {
    // The path is cached only after espeak-ng succeeds; after a failure the empty string is
    // returned and the next call tries again.
    if (speech_.empty()) {
        const std::string path = Path("speech.wav");
        if (RunTool({"espeak-ng", "-v", "ru", "-w", path, kSentence})) {
            speech_ = path;
        }
    }
    return speech_;
}

std::string FixtureMaker::LongSpeech(double seconds) {
    const std::string path = Path("long-speech.wav");
    // -stream_loop -1 repeats the input without end and -t cuts the output at `seconds`, which
    // std::to_string writes with six decimals.
    RunTool({"ffmpeg", "-v", "error", "-y", "-stream_loop", "-1", "-i", Speech(), "-t",
             std::to_string(seconds), path});
    return path;
}

std::string FixtureMaker::Ffmpeg(const std::string& input, const std::vector<std::string>& args,
                                 const std::string& name) {
    // -y overwrites an existing output and -v error keeps only errors in stderr; `args` follow the
    // input, so ffmpeg takes them as output options.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", input};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(Path(name));
    // The path is returned whether or not the tool succeeded; a failure has already been added to
    // the test.
    RunTool(argv);
    return Path(name);
}

std::string FixtureMaker::FfmpegGenerated(const std::vector<std::string>& args,
                                          const std::string& name) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(Path(name));
    RunTool(argv);
    return Path(name);
}

std::string FixtureMaker::Sox(const std::vector<std::string>& inputs, const std::string& name,
                              const std::vector<std::string>& effects) {
    std::vector<std::string> argv = {"sox"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    // sox takes its inputs, then the output, then the effects, in that order.
    argv.push_back(Path(name));
    argv.insert(argv.end(), effects.begin(), effects.end());
    RunTool(argv);
    return Path(name);
}

}  // namespace gl7::test
