#include "gui/RunRecord.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include "core/ProgressEstimate.h"
#include "core/RussianPlural.h"

namespace gl7::ui {
namespace {

QString ModeText(const RunRecord& r) {
    if (!r.busMode) {
        return "ЛБ-5";
    }
    return "RS-485 " + QString::number(r.busAddress, 16).toUpper() + "h";
}

QString ChipText(const RunRecord& r) {
    return QString("микросхема %1").arg(r.chip);
}

QString SpeedText(const RunRecord& r) {
    return QString("%1 бод").arg(r.outcome.baud);
}

// The run's error on one line: the report's CR LF becomes a blank.
QString ErrorOnOneLine(const RunRecord& r) {
    return QString::fromStdString(r.outcome.error).replace("\r\n", " ").replace('\n', ' ');
}

QString Count(std::uint64_t count, const RussianNoun& noun) {
    return QString::fromStdString(CountText(count, noun));
}

QString OneLine(QString field) {
    return field.replace('\t', ' ').replace('\r', ' ').replace('\n', ' ');
}

// ", повторов: 12" when blocks were sent again; the count follows the colon
// as it stands.
QString ResendsText(const RunOutcome& o) {
    return o.resends > 0 ? QString(", повторов: %1").arg(o.resends) : QString();
}

}  // namespace

// A count is told with its noun in the form the number asks for; "из N"
// stands without one, so no other case is needed.
QString ResultText(const RunRecord& r) {
    const RunOutcome& o = r.outcome;
    const std::uint64_t bytesWritten =
        std::min<std::uint64_t>(std::uint64_t{o.blocksConfirmed} * 128, r.totalLength);
    switch (o.result) {
        case RunResult::Done:
            return QString("записано: %1, %2 за %3")
                       .arg(Count(r.totalLength, kBytes), Count(o.blocksConfirmed, kBlocks),
                            DurationText(r.elapsedMs)) +
                   ResendsText(o);
        case RunResult::Cancelled: {
            QString text = o.blocksConfirmed == 0
                               ? QString("отменено до первого блока")
                               : QString("отменено на блоке %1 из %2, записано: %3")
                                         .arg(o.blocksConfirmed + 1)
                                         .arg(o.blocksInFile)
                                         .arg(Count(bytesWritten, kBytes)) +
                                     ResendsText(o);
            switch (o.controllerExit) {
                case ControllerExit::NotApplicable:
                    break;
                case ControllerExit::Left:
                    text += "; устройство вышло из режима программирования";
                    break;
                case ControllerExit::NeverEntered:
                    text += "; устройство не входило в режим программирования";
                    break;
                case ControllerExit::NotConfirmed:
                    text += "; выход из режима программирования не подтвержден";
                    break;
            }
            return text;
        }
        case RunResult::CutShort:
            return QString(
                       "обрезано у конца Flash, записано: %1, %2 из %3 за %4%5; остальное не "
                       "поместилось")
                .arg(Count(bytesWritten, kBytes), Count(o.blocksConfirmed, kBlocks))
                .arg(o.blocksInFile)
                .arg(DurationText(r.elapsedMs), ResendsText(o));
        case RunResult::Error:
            return QString("ошибка «%1», записано: %2 из %3")
                       .arg(ErrorOnOneLine(r), Count(o.blocksConfirmed, kBlocks))
                       .arg(o.blocksInFile) +
                   ResendsText(o);
    }
    return {};
}

QString DurationText(qint64 milliseconds) {
    return QString::fromStdString(gl7::DurationText(static_cast<double>(milliseconds) / 1000.0));
}

QString OutcomeText(const RunRecord& r) {
    QString result = ResultText(r);
    result[0] = result[0].toUpper();
    return QString("%1. Файл «%2», %3, %4, %5, %6.")
        .arg(result, QFileInfo(r.file).fileName(), r.port, ModeText(r), ChipText(r), SpeedText(r));
}

QString HistoryLine(const RunRecord& r) {
    const QStringList fields = {r.started.toString("yyyy-MM-dd HH:mm:ss"),
                                r.file,
                                r.port,
                                ModeText(r),
                                ChipText(r),
                                SpeedText(r),
                                ResultText(r)};
    QStringList clean;
    for (const QString& field : fields) {
        clean << OneLine(field);
    }
    return clean.join('\t');
}

}  // namespace gl7::ui
