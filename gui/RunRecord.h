#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

#include "core/RunObserver.h"

namespace gl7::ui {

// One programming run as the operator will want it told: what was written,
// where, how, and how it ended.
struct RunRecord {
    QDateTime started;
    QString file;  // full path
    QString port;  // the port list's entry, "COM3"
    bool busMode = false;
    std::uint8_t busAddress = 0;
    int chip = 1;
    std::uint32_t totalLength = 0;  // bytes the file asks to be written
    qint64 elapsedMs = 0;
    RunOutcome outcome;
};

// The main window's status bar after a run, one sentence with the figures:
// "Записано: 30044 байта, 235 блоков за 12 с. Файл «Сообщение 1.wav», COM1,
// ЛБ-5, микросхема 2, 62500 бод."
QString OutcomeText(const RunRecord& record);

// How the run ended, in words, with the figures that belong to that ending:
// "записано: 30044 байта, 235 блоков за 12 с".
QString ResultText(const RunRecord& record);

// One line of the history log, fields separated by tabs: time, file, port,
// mode, chip, speed, result. No field holds a tab or a line break.
QString HistoryLine(const RunRecord& record);

// "12 с", "1 мин 5 с".
QString DurationText(qint64 milliseconds);

}  // namespace gl7::ui
