/*
 * Keeps the run history as a UTF-8 text file. Append opens the file at path_ anew for each line,
 * making its folder first, and flushes before it returns; Read returns the whole file at once.
 * Both turn a failed open, write or flush into a GeneralError through Fail.
 */
#include "gui/RunHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/Errors.h"

namespace gl7::ui {
namespace {

// The message reads: what "file name": Qt's reason. Being [[noreturn]], it needs no return
// statement after it in the callers.
[[noreturn]] void Fail(const QString& what, const QFile& file) {
    throw GeneralError(
        QString("%1 \"%2\": %3").arg(what, file.fileName(), file.errorString()).toStdString());
}

}  // namespace

QString RunHistory::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/history.log";
}

void RunHistory::Append(const QString& line) const {
    // mkpath also succeeds when the folder is already there. Its result is not checked, so a
    // folder that cannot be made shows up as the open failure below.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QFile file(path_);
    // Append mode puts each line after the ones already written, and open creates a missing file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        Fail("Не удалось открыть журнал записей", file);
    }
    const QByteArray bytes = (line + '\n').toUtf8();
    // A short write or a failed flush is reported, so a line that only partly reached the disk
    // does not pass silently.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        Fail("Не удалось дописать журнал записей", file);
    }
}

QString RunHistory::Read() const {
    QFile file(path_);
    // Reading before the first run has logged anything is not an error and gives an empty string.
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Fail("Не удалось прочитать журнал записей", file);
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace gl7::ui
