/*
 * Builds the Russian operator texts for two refusals. TooLongText gathers the length numbers and
 * the options worth trying, and OneOf joins those options into one phrase. The NoSpeechFound and
 * MessageTooLong constructors hand their texts to ConvertError together with their failure kinds,
 * and MessageTooLong also keeps its facts for callers.
 */
#include "convert/ConvertError.h"

#include <vector>

#include "convert/Fitting.h"
#include "convert/RussianNumbers.h"

namespace gl7 {
namespace {

// "A", "A или B", "A, B или C".
std::string OneOf(const std::vector<std::string>& choices) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) {
            // With three choices this gives "A" + ", " + "B" + " или " + "C"; an empty list gives
            // an empty string.
            text += i + 1 == choices.size() ? " или " : ", ";
        }
        text += choices[i];
    }
    return text;
}

}  // namespace

std::string TooLongText(const TooLongFacts& facts) {
    std::vector<std::string> tries;
    // A lower rate is suggested only when the message was measured at kRateHigh.
    if (facts.Rate == kRateHigh) {
        tries.push_back("--rate 11025");
    }
    // A lower chip leaves more room; name the highest one that would do.
    for (int chip = facts.Chip - 1; chip >= 1; --chip) {
        // When Chip is 1 the loop never runs, so no chip is suggested.
        if (SamplesFor(facts.Seconds, facts.Rate) <= CapacitySamples(chip)) {
            tries.push_back("--chip " + std::to_string(chip));
            break;
        }
    }
    // Always offered, so the list of tries is never empty.
    tries.push_back("--trim-end");
    return "Сообщение слишком длинное: " + SecondsUp(facts.Seconds) + " с при " +
           std::to_string(facts.Rate) + " Гц; с микросхемы " + std::to_string(facts.Chip) +
           " помещается не более " + SecondsDown(facts.MaxSeconds) + " с. Попробуйте " +
           OneOf(tries) + ".";
}

// When capped, the limit is named as kMaxInputSeconds cut to whole seconds.
NoSpeechFound::NoSpeechFound(bool inputCapped)
    : ConvertError(ConvertFailure::Silent,
                   inputCapped ? "В первых " + std::to_string(static_cast<int>(kMaxInputSeconds)) +
                                     " с записи не найдено речи: в них только ровный шум или тон. "
                                     "Запись читается только до " +
                                     std::to_string(static_cast<int>(kMaxInputSeconds)) +
                                     " с; если речь дальше, вырежьте её в отдельный файл."
                               : "В записи не найдено речи: в ней только ровный шум или тон."),
      inputCapped_(inputCapped) {}

MessageTooLong::MessageTooLong(const TooLongFacts& facts)
    : ConvertError(ConvertFailure::TooLong, TooLongText(facts)), facts_(facts) {}

}  // namespace gl7
