#pragma once

#include <cstdint>
#include <string>

#include "core/Errors.h"

namespace gl7 {

// Why a conversion ended without an output file. The message (what()) is a
// Russian sentence for the operator; callers tell causes apart by the kind.
enum class ConvertFailure {
    BadRequest,    // options outside their range (a chip other than 1..4, another rate)
    Unreadable,    // the input cannot be read or holds no decodable sound
    Silent,        // digital silence, or nothing but a steady noise
    TooLong,       // the message does not fit from the chosen chip
    OutputFailed,  // the output file could not be written
    Cancelled,     // the progress callback asked to stop
};

class ConvertError : public GeneralError {
  public:
    ConvertError(ConvertFailure failure, const std::string& message)
        : GeneralError(message), failure_(failure) {}
    ConvertFailure failure() const noexcept { return failure_; }

  private:
    ConvertFailure failure_;
};

// The refusal of a recording in which no speech was found, only a steady
// noise or tone (ConvertFailure::Silent). Keeping the silence
// (ConvertOptions::KeepSilence) converts it as it is; the message names no
// way to ask for that, since each front end has its own. When the recording
// went on past the reading limit (kMaxInputSeconds), the message says that
// only its beginning was searched and how to get at the rest.
class NoSpeechFound : public ConvertError {
  public:
    explicit NoSpeechFound(bool inputCapped = false);
    bool inputCapped() const noexcept { return inputCapped_; }

  private:
    bool inputCapped_;
};

// The numbers of a refusal for length.
struct TooLongFacts {
    double Seconds = 0;         // the message's length after silence trimming
    std::uint32_t Rate = 0;     // the rate it was measured against
    int Chip = 1;               // the chip it was to start at
    double MaxSeconds = 0;      // what fits from that chip at that rate
    bool RateWasAsked = false;  // the rate was given, not chosen
};

class MessageTooLong : public ConvertError {
  public:
    explicit MessageTooLong(const TooLongFacts& facts);
    const TooLongFacts& facts() const noexcept { return facts_; }

  private:
    TooLongFacts facts_;
};

// The refusal's text, with the numbers and what to try, e.g.
// "Сообщение слишком длинное: 12,67 с при 22050 Гц; с микросхемы 1 помещается
// не более 11,88 с. Попробуйте --rate 11025 или --trim-end."
std::string TooLongText(const TooLongFacts& facts);

}  // namespace gl7
