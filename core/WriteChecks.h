#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/DeviceConstants.h"
#include "core/SharedState.h"

namespace gl7 {

// The notice when a write command finds no accepted file.
inline constexpr const char* kNoFileCaption = "Не выбран файл";
inline constexpr const char* kNoFileText = "Звуковой файл не выбран или выбран неправильно.";

// The caption of the program's own notices and questions.
inline constexpr const char* kProgramCaption = "Программа записи речевых сообщений";

// The question asked when TotalLength exceeds Capacity: "Длина звукового
// файла (N) превышает допустимую (M) и не войдет в микросхемы."
std::string LengthQuestion(const OperatorChoices& choices);

// The programmer dialog's opening: ten passes before a cleared Busy counts,
// the line at the start speed, the first block at StartAddress.
void PrepareProgrammerRun(SessionState& state);

}  // namespace gl7
