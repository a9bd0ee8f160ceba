#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/RunObserver.h"

namespace gl7 {

// One write as the operator will want it told: what was written, where, how,
// and how it ended. The windows and gl7tool tell it in the same words.
struct WriteRecord {
    std::string started;  // local time, "2026-12-17 15:04:05"
    std::string file;     // full path, UTF-8
    std::string port;     // the port list's entry, "COM3"
    bool busMode = false;
    std::uint8_t busAddress = 0;
    int chip = 1;
    std::uint32_t totalLength = 0;  // bytes the file asks to be written
    std::int64_t elapsedMs = 0;
    RunOutcome outcome;
};

// A moment as the history log writes it: local time, "2026-12-17 15:04:05".
std::string HistoryTimeText(std::chrono::system_clock::time_point moment);

// The main window's status bar after a run, one sentence with the figures:
// "Записано: 30044 байта, 235 блоков за 12 с. Файл «Сообщение 1.wav», COM1,
// ЛБ-5, микросхема 2, 62500 бод."
std::string OutcomeText(const WriteRecord& record);

// How the run ended, in words, with the figures that belong to that ending:
// "записано: 30044 байта, 235 блоков за 12 с".
std::string ResultText(const WriteRecord& record);

// One line of the history log, fields separated by tabs: time, file, port,
// mode, chip, speed, result. No field holds a tab or a line break.
std::string HistoryLine(const WriteRecord& record);

// The history of writes: a plain UTF-8 text file, one HistoryLine per write,
// only ever appended to. The windows and gl7tool write the same file.
//
// Where it is: history.log in the program's data folder, "gl7writer" in
// $XDG_DATA_HOME (~/.local/share when unset) on Linux, in
// %LOCALAPPDATA% on Windows.
std::string DefaultHistoryLogPath();

// Appends `line` and a line break (CR LF on Windows) to the log at `path`,
// making its folder when missing. Throws GeneralError naming the file and the
// reason when that fails.
void AppendHistoryLine(const std::string& path, const std::string& line);

}  // namespace gl7
