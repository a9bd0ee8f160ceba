#pragma once

class QWidget;

namespace gl7::ui {

class RunHistory;

// "Журнал записей": the history log in a modal read-only window, the latest
// run at the bottom and in view.
void ShowHistory(const RunHistory& history, QWidget* parent);

}  // namespace gl7::ui
