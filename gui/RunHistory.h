#pragma once

#include <QString>

namespace gl7::ui {

// The history of runs: a plain text file, one line per run (see HistoryLine),
// in the user's data folder. Lines are only ever appended.
class RunHistory {
  public:
    // history.log in QStandardPaths::AppDataLocation.
    static QString DefaultPath();

    explicit RunHistory(QString path = DefaultPath()) : path_(std::move(path)) {}

    const QString& Path() const { return path_; }
    // Appends `line` and a line break, making the folder when it is missing.
    // Throws GeneralError naming the file and the reason when that fails.
    void Append(const QString& line) const;
    // The whole log; empty when there is none yet. Throws GeneralError when
    // the file exists but cannot be read.
    QString Read() const;

  private:
    QString path_;
};

}  // namespace gl7::ui
