/*
 * Words the over-length question and resets the values a programmer run starts from.
 */
#include "core/WriteChecks.h"

#include "core/StartupChoices.h"

namespace gl7 {

std::string LengthQuestion(const OperatorChoices& choices) {
    return "Длина звукового файла (" + std::to_string(choices.TotalLength) +
           ") превышает допустимую (" + std::to_string(choices.Capacity) +
           ") и не войдет в микросхемы.";
}

void PrepareProgrammerRun(SessionState& state) {
    state.RetryLimit = kRetryLimit;
    state.PortBaud = kStartBaud;
    // The first block sent is the one at the chosen chip's start.
    state.CurrentAddress = state.StartAddress;
}

}  // namespace gl7
