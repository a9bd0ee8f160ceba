/*
 * Turns any recording the converter can decode into a message file for the device, through a chain
 * of modal steps. A recording is picked or handed in, then converted into a temporary folder for
 * the chip at the shared start address. Refusals are answered by offering a retry with the end cut
 * or with the silence kept. The result is copied to a place the operator picks, and prepared() is
 * emitted. running_ keeps a second flow from starting while one runs, and the last report and
 * trims are kept for the summary and LastTrimmed().
 */
#include "gui/PrepareMessage.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

#include "convert/DecodedFile.h"
#include "convert/Fitting.h"
#include "convert/RussianNumbers.h"
#include "core/RussianPlural.h"
#include "core/StartupChoices.h"
#include "gui/ConversionRun.h"
#include "gui/ErrorReport.h"
#include "gui/Utf8Text.h"

namespace gl7::ui {
namespace {

constexpr const char* kCaption = "Подготовка сообщения";
// Noun forms after a number, passed to CountText with the count; kBytes is used the same way
// below.
constexpr RussianNoun kBits{"бит", "бита", "бит"};
constexpr RussianNoun kChannels{"канал", "канала", "каналов"};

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
    // The source is read whole before the target is opened, so the target is never touched until
    // there is something to write.
    const QByteArray bytes = in.readAll();
    // QSaveFile writes to a temporary file and replaces the target only on commit(), which is what
    // leaves an existing file intact when anything fails.
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) {
        return out.errorString();
    }
    // A short write and a failed commit both report the save file's error; without a commit the
    // temporary is discarded and the target keeps its old content.
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        return out.errorString();
    }
    return std::nullopt;
}

}  // namespace

QStringList RecordingFilters() {
    // The recordings filter comes first, so the dialog opens showing it; the second filter lets
    // any file be picked and the converter decide.
    return {QString("Записи звука (%1)").arg(kRecordingPatterns), "Все файлы (*)"};
}

namespace {

// The facts of `path` as the converter reads it; nothing when it does not.
std::optional<InputFacts> ReadFacts(const QString& path) {
    // Any std::exception from opening or decoding means the converter cannot read the file, and it
    // becomes no facts rather than an error.
    try {
        DecodedFile recording(path.toStdString());
        return recording.Facts();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The codec as operators know it: "AAC", "PCM 16 бит".
QString CodecName(const std::string& codec) {
    // Integer PCM names match by prefix, e.g. pcm_s16le captures 16 and gives "PCM 16 бит". Float
    // PCM such as pcm_f32le does not match [su] and falls to the next test.
    static const QRegularExpression pcm("^pcm_[su](8|16|24|32|64)");
    const QRegularExpressionMatch bits = pcm.match(QString::fromStdString(codec));
    if (bits.hasMatch()) {
        return "PCM " + QString::fromStdString(CountText(bits.captured(1).toUInt(), kBits));
    }
    // A prefix test: rfind from position 0 can only match at the start.
    if (codec.rfind("pcm_f", 0) == 0) {
        return "PCM с плавающей точкой";
    }
    static const std::map<std::string, QString> known = {
        {"aac", "AAC"},       {"mp3", "MP3"},       {"mp3float", "MP3"}, {"mp2", "MP2"},
        {"vorbis", "Vorbis"}, {"opus", "Opus"},     {"flac", "FLAC"},    {"alac", "ALAC"},
        {"amr_nb", "AMR"},    {"amr_wb", "AMR-WB"}, {"wmav2", "WMA"},    {"ac3", "AC-3"}};
    const auto found = known.find(codec);
    // Codecs outside the table show as their own name in capitals, e.g. pcm_alaw matches neither
    // test above and gives PCM_ALAW.
    return found != known.end() ? found->second : QString::fromStdString(codec).toUpper();
}

}  // namespace

bool ConverterReads(const QString& path) {
    return ReadFacts(path).has_value();
}

QString RecordingDescription(const QString& path, const InputFacts& facts) {
    // Only the device's own form returns empty: a WAV container, unsigned 8-bit PCM, one channel,
    // at 11025 or 22050 Hz. A single difference, such as two channels, gets a description.
    const bool deviceRate = facts.SampleRate == 11025 || facts.SampleRate == 22050;
    if (facts.Container == "wav" && facts.Codec == "pcm_u8" && facts.Channels == 1 && deviceRate) {
        return {};
    }
    // The extension names the format as the operator knows the file; the
    // container's own name ("mov,mp4,m4a,3gp,3g2,mj2") only when there is none.
    QString format = QFileInfo(path).suffix().toUpper();
    // No suffix, or one over five characters, falls back to the first comma-separated part of the
    // container's name: "mov,mp4,m4a,3gp,3g2,mj2" gives MOV.
    if (format.isEmpty() || format.size() > 5) {
        format = QString::fromStdString(facts.Container).section(',', 0, 0).toUpper();
    }
    QStringList details;
    // The codec is left out when it equals the format, so an .mp3 file reads "MP3 (стерео, 44100
    // Гц)" rather than naming MP3 twice.
    if (const QString codec = CodecName(facts.Codec); codec != format) {
        details << codec;
    }
    // One and two channels have words of their own; more are counted with the noun form CountText
    // chooses for the number.
    details << (facts.Channels == 1 ? QString("моно")
                : facts.Channels == 2
                    ? QString("стерео")
                    : QString::fromStdString(
                          CountText(static_cast<std::uint64_t>(facts.Channels), kChannels)));
    details << QString("%1 Гц").arg(facts.SampleRate);
    return QString(
               "Это запись в формате %1 (%2); устройство воспроизводит только файлы WAV без "
               "сжатия: моно, 8 бит, 11025 или 22050 Гц.")
        .arg(format, details.join(", "));
}

QString PreparedSummary(const ConvertReport& report, int chip) {
    const auto seconds = [](double value) { return QString::fromStdString(SecondsNear(value)); };
    QStringList lines;
    lines << QString("Сообщение: %1 с, %2.")
                 .arg(seconds(report.SecondsWritten),
                      QString::fromStdString(CountText(report.Bytes, kBytes)));
    // The rate, and why: the higher one whenever the message fits with it.
    if (report.Rate == 22050) {
        lines << QString(
                     "Частота 22050 Гц: сообщение помещается с микросхемы %1 на лучшей из "
                     "двух частот устройства.")
                     .arg(chip);
    } else if (report.RateChosen) {
        lines << QString("Частота 11025 Гц: при 22050 Гц сообщение не помещается с микросхемы %1.")
                     .arg(chip);
    } else {
        lines << QString("Частота %1 Гц.").arg(report.Rate);
    }
    if (report.SecondsCutAtStart > 0 || report.SecondsCutAtEnd > 0) {
        lines << QString("Обрезано по краям: %1 с в начале и %2 с в конце.")
                     .arg(seconds(report.SecondsCutAtStart), seconds(report.SecondsCutAtEnd));
    } else {
        lines << QString("По краям ничего не обрезано.");
    }
    // Only a positive gain gets a sign added, since QString::number already writes the minus of a
    // negative one. The decimal point becomes a comma, e.g. 6.0 gives "+6,0".
    const QString sign = report.PeakGainDb > 0 ? "+" : "";
    QString gain = QString("Громкость: усиление %1%2 дБ до пика −1 дБ")
                       .arg(sign, QString::number(report.PeakGainDb, 'f', 1).replace('.', ','));
    // The compression clause appears only when LimitDb is above zero.
    if (report.LimitDb > 0) {
        gain += QString(", самые громкие пики сжаты на %1 дБ")
                    .arg(QString::number(report.LimitDb, 'f', 1).replace('.', ','));
    }
    lines << gain + ".";
    // The converter's notes, but for those the lines above already tell.
    for (const std::string& note : report.Notes) {
        const QString text = QString::fromStdString(note);
        if (!text.startsWith("Частота ") && !text.startsWith("Тишина по краям")) {
            lines << text;
        }
    }
    return lines.join('\n');
}

// completeBaseName drops only the last suffix: "talk.v2.m4a" gives "talk.v2 (ГЛ-7).wav".
QString MessageFileName(const QString& recording) {
    return QFileInfo(recording).completeBaseName() + " (ГЛ-7).wav";
}

// The window is the QObject parent, so the flow is deleted with it.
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
    // Owned by the window through QObject parenting. The connection uses the window as its
    // context, so `open` is no longer called once the window is gone.
    auto* flow = new PrepareMessage(state, window);
    flow->AddMenuEntry(menu);
    connect(flow, &PrepareMessage::prepared, window, std::move(open));
    return flow;
}

void PrepareMessage::ChooseAndPrepare() {
    // A request while a flow runs, for instance from the event loop of one of its dialogs, is
    // ignored rather than started nested.
    if (running_) {
        return;
    }
    if (const std::optional<QString> recording = AskForRecording()) {
        // Set only when a recording was chosen, so a cancelled dialog keeps the previous start
        // folder.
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
        // The XXXXXX pattern gives a folder of its own. The scope ends before running_ is cleared,
        // so the folder and the converted file in it are removed before the summary and
        // prepared().
        QTemporaryDir work(QDir(QDir::tempPath()).filePath("gl7writer-XXXXXX"));
        if (!work.isValid()) {
            ShowFailure("Не удалось создать временную папку: " + work.errorString());
        } else {
            // The converted file already bears the proposed name; only the copy made by Save
            // outlives the folder.
            const QString message = work.filePath(MessageFileName(recording));
            if (Convert(recording, message)) {
                saved = Save(message, recording);
            }
        }
    }
    // Cleared before prepared() is emitted, so a receiver of that signal is not refused if it
    // starts a new flow.
    running_ = false;
    if (saved) {
        ShowSummary(*saved);
        emit prepared(*saved);
    }
}

bool PrepareMessage::OfferToPrepare(const QString& path, const QString& refusal) {
    if (running_) {
        return false;
    }
    const std::optional<InputFacts> facts = ReadFacts(path);
    if (!facts) {
        return false;
    }
    // The sound check judges a recording in another format by the WAV header
    // it lacks ("файл поврежден"); the operator is told what it really is.
    const QString described = RecordingDescription(path, *facts);
    // An empty description means the file already has the device's form, so the sound check's own
    // refusal is shown instead.
    QMessageBox offer(QMessageBox::Question, kCaption, described.isEmpty() ? refusal : described,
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
    // Whichever button closed the box, the file has been answered here, so true is returned below.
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
    // The start folder is the last recording's folder, then the chosen sound file's folder, then
    // the dialog's default; a folder that no longer exists is skipped.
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
    // The chip is read from the shared start address at each call, so a chip changed in the main
    // window applies to the next preparation.
    options.Chip = ChipAt(state_.StartAddress);
    // Each refusal the operator accepts sets one option and converts again. Each option is offered
    // only while it is unset, so the loop ends after at most three runs: plain, end cut, then
    // silence kept.
    for (;;) {
        const ConversionOutcome outcome = RunConversion(window_, recording, out, options);
        switch (outcome.end) {
            case ConversionOutcome::End::Done:
                // The trims and report are stored before any warning, for LastTrimmed() and the
                // summary shown later.
                lastTrimmed_ = {outcome.report.SecondsCutAtStart, outcome.report.SecondsCutAtEnd};
                lastReport_ = outcome.report;
                // Damage, a channel taken, or a capped input puts every converter note in a
                // warning, yet the message still counts as made.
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
                // Once TrimEnd is set, a further too-long failure is not offered again and reaches
                // the failure box.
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
    // Looks for a lower-numbered chip, nearest first, whose capacity holds the whole message; e.g.
    // from chip 3 it tries 2, then 1, and names the first that fits.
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
    // Cancel is the default, so pressing Enter never cuts the message.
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
    // Cancel is the default here too, so Enter never writes a recording without its silence
    // trimmed.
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
    // Proposes the recording's own folder and the name from MessageFileName; setDefaultSuffix adds
    // .wav to a name typed without one.
    dialog.setDirectory(QFileInfo(recording).absolutePath());
    dialog.selectFile(MessageFileName(recording));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

std::optional<QString> PrepareMessage::Save(const QString& message, const QString& recording) {
    // Repeats until a copy succeeds or the operator cancels the save dialog. Each failure is shown
    // with the target path before asking again.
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

void PrepareMessage::ShowSummary(const QString& saved) {
    QMessageBox box(
        QMessageBox::Information, kCaption,
        QString("Сообщение сохранено в «%1» и будет открыто.").arg(QDir::toNativeSeparators(saved)),
        QMessageBox::Ok, window_);
    box.setObjectName("PrepareSummary");
    // The chip is read again from the shared start address, so it names the chip converted for
    // only while that address is unchanged.
    box.setInformativeText(PreparedSummary(lastReport_, ChipAt(state_.StartAddress)));
    box.exec();
}

void PrepareMessage::ShowFailure(const QString& text) {
    QMessageBox box(QMessageBox::Critical, kCaption, ErrorReportText(text), QMessageBox::Ok,
                    window_);
    box.setObjectName("PrepareFailure");
    box.exec();
}

}  // namespace gl7::ui
