#include "core/WriteChecks.h"

#include "core/StartupChoices.h"

namespace gl7 {

std::string LengthQuestion(const SharedState& state) {
    return "Длина звукового файла (" + std::to_string(state.TotalLength) +
           ") превышает допустимую (" + std::to_string(state.Capacity) +
           ") и не войдет в микросхемы.";
}

void PrepareProgrammerRun(SharedState& state) {
    state.RetryLimit = 10;
    state.PortBaud = kStartBaud;
    state.CurrentAddress = state.StartAddress;
}

}  // namespace gl7
