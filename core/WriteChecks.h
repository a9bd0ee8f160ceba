#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/SharedState.h"

namespace gl7 {

// The line speeds the operator may choose, the start speed first.
inline constexpr std::array<std::int32_t, 8> kLineSpeeds = {10417, 14400,  19200,  38400,
                                                            62500, 125000, 250000, 500000};

// The notice when a write command finds no accepted file.
inline constexpr const char* kNoFileCaption = "Не выбран файл";
inline constexpr const char* kNoFileText = "Звуковой файл не выбран или выбран неправильно.";

// The caption of the program's own notices and questions.
inline constexpr const char* kProgramCaption = "Программа записи речевых сообщений";

// The question asked when TotalLength exceeds Capacity: "Длина звукового
// файла (N) превышает допустимую (M) и не войдет в микросхемы."
std::string LengthQuestion(const SharedState& state);

// The programmer dialog's opening: ten passes before a cleared Busy counts,
// the line at the start speed, the first block at StartAddress.
void PrepareProgrammerRun(SharedState& state);

}  // namespace gl7
