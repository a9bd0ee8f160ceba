#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gl7 {

// The two rates the device plays.
inline constexpr std::uint32_t kRateLow = 11025;
inline constexpr std::uint32_t kRateHigh = 22050;

// Longer inputs are read up to this point only; nothing longer could fit.
inline constexpr double kMaxInputSeconds = 600.0;

struct ConvertOptions {
    int Chip = 1;                       // 1..4: the chip the message is written from
    std::optional<std::uint32_t> Rate;  // kRateLow or kRateHigh; empty: the best that fits
    bool KeepSilence = false;           // no silence trimming
    bool Limit = true;                  // look-ahead peak limiter before normalising
    bool Dither = false;                // TPDF dither while the message sounds
    bool TrimEnd = false;               // cut what does not fit, with a fade-out
    // Called now and then with the share of the work done (0..1). Returning
    // false cancels: the conversion ends with ConvertFailure::Cancelled and
    // leaves no output behind. May be empty.
    std::function<bool(double)> Progress;
};

// What the source was, as read.
struct InputFacts {
    std::string Container;  // the demuxer's name, e.g. "wav", "mov,mp4,m4a,3gp,3g2,mj2"
    std::string Codec;      // e.g. "pcm_s16le", "aac"
    std::uint32_t SampleRate = 0;
    int Channels = 0;
};

// Packets the decoder could not use; they are skipped, the rest is converted.
struct DamageReport {
    std::uint64_t SkippedPackets = 0;
    double DecodedSeconds = 0;  // how much sound came out all the same
};

// What a conversion did. Every note is a whole Russian sentence for the
// operator; the numbers are there for scripts.
struct ConvertReport {
    InputFacts Input;
    double SecondsBefore = 0;      // decoded length (at most kMaxInputSeconds)
    double SecondsAfter = 0;       // after silence trimming
    double SecondsCutAtStart = 0;  // trimmed off the start, in the input's time
    double SecondsCutAtEnd = 0;    // trimmed off the end (within SecondsBefore)
    // How far what was trimmed lies under the kept speech, in dB (mean
    // levels in the message's band); empty when nothing was trimmed, or what
    // was trimmed is digital silence.
    std::optional<double> CutUnderSpeechDb;
    double SecondsWritten = 0;  // the sound in the output file
    std::uint32_t Rate = 0;
    bool RateChosen = false;  // the rate was picked to fit, not asked for
    bool CutToFit = false;    // --trim-end cut the message's end
    std::uint64_t Bytes = 0;  // the whole output file
    std::uint64_t Chips = 0;  // chips the file occupies
    double PeakGainDb = 0;    // gain of the peak normalisation
    std::optional<DamageReport> Damage;
    // The channel taken alone when the stereo mix cancelled out, numbered from
    // 1 as the operator counts (the note and the JSON say the same number).
    std::optional<int> ChannelTaken;
    bool InputCapped = false;  // the input was longer than kMaxInputSeconds
    double LimitDb = 0;        // how far the limiter brought the loudest peaks down
    std::vector<std::string> Notes;
};

}  // namespace gl7
