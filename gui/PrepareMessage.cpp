#include "gui/PrepareMessage.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>

#include "convert/DecodedFile.h"
#include "convert/Fitting.h"
#include "convert/RussianNumbers.h"
#include "core/StartupChoices.h"
#include "gui/ConversionRun.h"
#include "gui/ErrorReport.h"
#include "gui/Utf8Text.h"
#include "sound/SoundRefusal.h"

namespace gl7::ui {
namespace {

constexpr const char* kCaption = "Подготовка сообщения";

// The containers the converter opens, by their usual extensions.
constexpr const char* kRecordingPatterns =
    "*.wav *.w64 *.aif *.aiff *.aifc *.caf *.au *.snd *.voc *.flac *.ogg *.oga *.opus *.spx "
    "*.mp3 *.mp2 *.aac *.m4a *.m4b *.3gp *.3g2 *.mp4 *.mov *.mkv *.mka *.webm *.wma *.wmv *.asf "
    "*.avi *.flv *.mpg *.mpeg *.ts *.mts *.m2ts *.mxf *.amr *.ape *.wv *.tta *.tak *.mpc *.ac3 "
    "*.eac3 *.dts *.gsm *.qcp *.dss *.dsf *.ra *.rm *.vqf *.nut";

// Writes a copy of `from` at `to`, whole or not at all: a file already at
// `to` stays as it was if anything fails. The reason, or nothing when done.
std::optional<QString> CopyWhole(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        return in.errorString();
    }
    const QByteArray bytes = in.readAll();
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) {
        return out.errorString();
    }
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        return out.errorString();
    }
    return std::nullopt;
}

}  // namespace

QStringList RecordingFilters() {
    return {QString("Записи звука (%1)").arg(kRecordingPatterns), "Все файлы (*)"};
}

bool ConverterReads(const QString& path) {
    try {
        DecodedFile recording(path.toStdString());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString MessageFileName(const QString& recording) {
    return QFileInfo(recording).completeBaseName() + " (ГЛ-7).wav";
}

PrepareMessage::PrepareMessage(SharedState& state, QWidget* window)
    : QObject(window), state_(state), window_(window) {}

QAction* PrepareMessage::AddMenuEntry(QMenu* menu) {
    QAction* action = menu->addAction("&Подготовить сообщение из записи...");
    action->setObjectName("PrepareMessageAction");
    connect(action, &QAction::triggered, this, [this] { Guarded([this] { ChooseAndPrepare(); }); });
    return action;
}

PrepareMessage* PrepareMessage::AddToMenu(QMenu* menu, SharedState& state, QWidget* window,
                                          std::function<void(const QString& path)> open) {
    auto* flow = new PrepareMessage(state, window);
    flow->AddMenuEntry(menu);
    connect(flow, &PrepareMessage::prepared, window, std::move(open));
    return flow;
}

void PrepareMessage::ChooseAndPrepare() {
    if (running_) {
        return;
    }
    if (const std::optional<QString> recording = AskForRecording()) {
        lastFolder_ = QFileInfo(*recording).absolutePath();
        Prepare(*recording);
    }
}

void PrepareMessage::Prepare(const QString& recording) {
    if (running_) {
        return;
    }
    running_ = true;
    std::optional<QString> saved;
    {
        QTemporaryDir work(QDir(QDir::tempPath()).filePath("gl7writer-XXXXXX"));
        if (!work.isValid()) {
            ShowFailure("Не удалось создать временную папку: " + work.errorString());
        } else {
            const QString message = work.filePath(MessageFileName(recording));
            if (Convert(recording, message)) {
                saved = Save(message, recording);
            }
        }
    }
    running_ = false;
    if (saved) {
        emit prepared(*saved);
    }
}

bool PrepareMessage::OfferToPrepare(const QString& path, const QString& refusal) {
    if (running_ || !ConverterReads(path)) {
        return false;
    }
    QMessageBox offer(QMessageBox::Question, FromUtf8(kRefusalCaption), refusal,
                      QMessageBox::NoButton, window_);
    offer.setObjectName("PrepareOffer");
    offer.setInformativeText(
        "Из этой записи можно подготовить сообщение для ГЛ-7: программа сделает его "
        "моно, 8 бит, с частотой, которую воспроизводит устройство, и подгонит под "
        "выбранную микросхему.");
    QPushButton* prepare = offer.addButton("Подготовить сообщение...", QMessageBox::AcceptRole);
    offer.addButton("Отмена", QMessageBox::RejectRole);
    offer.setDefaultButton(prepare);
    offer.exec();
    if (offer.clickedButton() == prepare) {
        Prepare(path);
    }
    return true;
}

std::optional<QString> PrepareMessage::AskForRecording() {
    QFileDialog dialog(window_, "Подготовить сообщение из записи");
    dialog.setObjectName("PrepareOpenDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(RecordingFilters());
    QString folder = lastFolder_;
    if (folder.isEmpty() && !state_.SoundFileName.empty()) {
        folder = QFileInfo(QString::fromStdString(state_.SoundFileName)).absolutePath();
    }
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        dialog.setDirectory(folder);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

bool PrepareMessage::Convert(const QString& recording, const QString& out) {
    ConvertOptions options;
    options.Chip = ChipAt(state_.StartAddress);
    for (;;) {
        const ConversionOutcome outcome = RunConversion(window_, recording, out, options);
        switch (outcome.end) {
            case ConversionOutcome::End::Done:
                lastTrimmed_ = {outcome.report.SecondsCutAtStart, outcome.report.SecondsCutAtEnd};
                if (outcome.report.Damage || outcome.report.ChannelTaken ||
                    outcome.report.InputCapped) {
                    QStringList notes;
                    for (const std::string& note : outcome.report.Notes) {
                        notes << QString::fromStdString(note);
                    }
                    QMessageBox box(
                        QMessageBox::Warning, kCaption,
                        "Сообщение подготовлено, но обратите внимание:", QMessageBox::Ok, window_);
                    box.setObjectName("PrepareNotes");
                    box.setInformativeText(notes.join("\n"));
                    box.exec();
                }
                return true;
            case ConversionOutcome::End::Cancelled:
                return false;
            case ConversionOutcome::End::Failed:
                if (outcome.tooLong && !options.TrimEnd) {
                    if (!AskToCutEnd(*outcome.tooLong)) {
                        return false;
                    }
                    options.TrimEnd = true;
                    continue;
                }
                if (outcome.noSpeech && !options.KeepSilence) {
                    if (!AskToKeepAsItIs(outcome.message)) {
                        return false;
                    }
                    options.KeepSilence = true;
                    continue;
                }
                ShowFailure(outcome.message);
                return false;
        }
    }
}

bool PrepareMessage::AskToCutEnd(const TooLongFacts& facts) {
    // The converter's own text names its command-line options; here the
    // numbers are told in the window's words.
    QString text = QString(
                       "Сообщение слишком длинное: %1 с при %2 Гц; с микросхемы %3 "
                       "помещается не более %4 с.")
                       .arg(QString::fromStdString(SecondsUp(facts.Seconds)))
                       .arg(facts.Rate)
                       .arg(facts.Chip)
                       .arg(QString::fromStdString(SecondsDown(facts.MaxSeconds)));
    QString advice;
    for (int chip = facts.Chip - 1; chip >= 1; --chip) {
        if (SamplesFor(facts.Seconds, facts.Rate) <= CapacitySamples(chip)) {
            advice = QString("Целиком оно поместится, если начать с микросхемы %1. ").arg(chip);
            break;
        }
    }
    advice +=
        QString("Обрезать конец сообщения, чтобы оно поместилось с микросхемы %1?").arg(facts.Chip);

    QMessageBox question(QMessageBox::Question, kCaption, text, QMessageBox::NoButton, window_);
    question.setObjectName("PrepareTooLong");
    question.setInformativeText(advice);
    QPushButton* cut = question.addButton("Обрезать конец", QMessageBox::AcceptRole);
    QPushButton* cancel = question.addButton("Отмена", QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    question.exec();
    return question.clickedButton() == cut;
}

bool PrepareMessage::AskToKeepAsItIs(const QString& refusal) {
    QMessageBox question(QMessageBox::Question, kCaption, refusal, QMessageBox::NoButton, window_);
    question.setObjectName("PrepareNoSpeech");
    question.setInformativeText(
        "Если в ней всё же звучит то, что нужно, её можно записать как есть: целиком, "
        "без обрезки тишины по краям.");
    QPushButton* keep = question.addButton("Записать как есть", QMessageBox::AcceptRole);
    QPushButton* cancel = question.addButton("Отмена", QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    question.exec();
    return question.clickedButton() == keep;
}

std::optional<QString> PrepareMessage::AskWhereToSave(const QString& recording) {
    QFileDialog dialog(window_, "Сохранить сообщение для ГЛ-7");
    dialog.setObjectName("PrepareSaveDialog");
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({"Звуковые файлы (*.wav)"});
    dialog.setDefaultSuffix("wav");
    dialog.setDirectory(QFileInfo(recording).absolutePath());
    dialog.selectFile(MessageFileName(recording));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

std::optional<QString> PrepareMessage::Save(const QString& message, const QString& recording) {
    for (;;) {
        const std::optional<QString> target = AskWhereToSave(recording);
        if (!target) {
            return std::nullopt;
        }
        const std::optional<QString> error = CopyWhole(message, *target);
        if (!error) {
            return target;
        }
        ShowFailure(QString("Не удалось сохранить сообщение в \"%1\": %2").arg(*target, *error));
    }
}

void PrepareMessage::ShowFailure(const QString& text) {
    QMessageBox box(QMessageBox::Critical, kCaption, ErrorReportText(text), QMessageBox::Ok,
                    window_);
    box.setObjectName("PrepareFailure");
    box.exec();
}

}  // namespace gl7::ui
