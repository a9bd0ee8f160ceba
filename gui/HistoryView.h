#pragma once

class QWidget;

namespace gl7::ui {

class RunHistory;

// "Журнал записей": the history log as a table in a modal read-only window
// (object "HistoryTable"): time, file, port, mode, chip, speed, result; the
// newest run first; as wide as its contents, never wider than the screen.
void ShowHistory(const RunHistory& history, QWidget* parent);

}  // namespace gl7::ui
