#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gl7::test {

// Runs a fixture tool (ffmpeg, sox, espeak-ng) under a hard deadline. Adds a
// test failure naming the command and its error output when it does not end
// in time or ends with an error.
bool RunTool(const std::vector<std::string>& argv, int deadlineMs = 60000);

// Writes interleaved samples (full scale -1..1) as a 16-bit PCM WAV.
void WriteWav16(const std::string& path, std::uint32_t rate, int channels,
                const std::vector<float>& interleaved);

// A mono signal of `seconds` at `rate`, sample by sample from `at(t)`.
std::vector<float> Synthesise(double seconds, std::uint32_t rate,
                              const std::function<double(double)>& at);

// A converted message: its rate and its samples back on -1..1 (128 is 0).
struct Message {
    std::uint32_t rate = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<float> samples;
    double Seconds() const { return static_cast<double>(samples.size()) / rate; }
};
// Reads a file the converter wrote (a 44-byte header, then the samples).
Message ReadMessage(const std::string& path);

// The amplitude of the `hz` component over samples [from, to), with a Hann
// window (normalised so a full-scale sine reads 1).
double ToneAmplitude(const std::vector<float>& x, std::uint32_t rate, double hz, std::size_t from,
                     std::size_t to);

// Signal to noise and distortion: a sine of `hz` plus DC fitted by least
// squares over [from, to); the fitted sine's power over the rest's, in dB.
double SinadDb(const std::vector<float>& x, std::uint32_t rate, double hz, std::size_t from,
               std::size_t to);

// Where the sound starts and ends: the first and last sample whose magnitude
// exceeds `fraction` of the peak, in seconds.
struct Span {
    double start = 0;
    double end = 0;
};
Span SoundSpan(const std::vector<float>& x, std::uint32_t rate, double fraction);

// A speech-like test signal: a 150 Hz voice with harmonics, its level
// moving with four syllables a second, and a soft ending (the last `fade`
// seconds fall by 30 dB). Zero outside [start, start + length).
double SpeechLike(double t, double start, double length, double fade = 0.3);

// Uniform noise from a fixed seed, -1..1.
class Noise {
  public:
    double Next();

  private:
    std::uint64_t state_ = 88172645463325252ull;
};

// 10*log10 of a power ratio; -inf for 0.
double Db(double ratio);

}  // namespace gl7::test

namespace gl7::test {

// Fixture recordings made by the real tools in a test's folder.
class FixtureMaker {
  public:
    explicit FixtureMaker(std::string dir) : dir_(std::move(dir)) {}

    // Russian speech from espeak-ng (mono, 16 bits, 22050 Hz), about 4.3 s,
    // made once per maker.
    std::string Speech();
    // `seconds` of speech: the sentence said as often as needed.
    std::string LongSpeech(double seconds);
    // ffmpeg -i `input` `args` `name`; the path of the result.
    std::string Ffmpeg(const std::string& input, const std::vector<std::string>& args,
                       const std::string& name);
    // ffmpeg with lavfi sources only (-f lavfi -i SOURCE ...).
    std::string FfmpegGenerated(const std::vector<std::string>& args, const std::string& name);
    // sox `inputs` `name` `effects`.
    std::string Sox(const std::vector<std::string>& inputs, const std::string& name,
                    const std::vector<std::string>& effects = {});
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
    std::string speech_;
};

// What FixtureMaker::Speech() says.
inline constexpr const char* kSentence =
    "Внимание! Проверка системы оповещения. Это учебная тревога.";

}  // namespace gl7::test
