#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "convert/ConvertError.h"
#include "convert/ConvertTypes.h"
#include "core/SharedState.h"

class QAction;
class QMenu;
class QWidget;

namespace gl7::ui {

// Makes a message the device plays from whatever recording the operator has
// (a phone's voice memo, an MP3, an editor's stereo WAV, a video's sound) and
// hands the made file over to be opened as if the operator had chosen it.
//
// The flow: the recording (an open dialog, or a file given), the conversion
// for the chip chosen in the main window with a progress dialog that can
// cancel, a refusal or error in a box with the converter's reason (for a
// message too long, the offer to cut its end; for a recording with no speech
// found, the offer to take it as it is), then a save dialog proposing
// "NAME (ГЛ-7).wav" beside the recording. Until the operator saves, the
// message lives in a folder of its own under the temporary folder, which
// goes with everything in it whatever the outcome.
//
// Every step is modal; each call returns when the flow has ended.
class PrepareMessage : public QObject {
    Q_OBJECT
  public:
    // `state` gives the chip (StartAddress) the message must fit from;
    // `window` is the owner of the dialogs.
    PrepareMessage(SharedState& state, QWidget* window);

    // Adds the File menu's command (object name "PrepareMessageAction") to
    // `menu`; it runs ChooseAndPrepare().
    QAction* AddMenuEntry(QMenu* menu);

    // The main window's one line: the flow, owned by `window`, its command
    // added to `menu`, every message made handed to `open`.
    static PrepareMessage* AddToMenu(QMenu* menu, SharedState& state, QWidget* window,
                                     std::function<void(const QString& path)> open);

    // Asks for a recording, then prepares a message from it.
    void ChooseAndPrepare();
    // Prepares a message from `recording`: converts, asks where to save, emits
    // prepared().
    void Prepare(const QString& recording);
    // For a file the sound check refused (`refusal` is its text): when the
    // converter reads it, says what the recording is (or, for one already in
    // the device's form, the refusal) with the offer to prepare a message
    // from it, and does so if the operator agrees; returns true. Returns false,
    // showing nothing, when the converter cannot read it either: the caller
    // shows its usual refusal.
    bool OfferToPrepare(const QString& path, const QString& refusal);

    // What the last conversion trimmed off the recording's start and end, in
    // seconds (zeros before the first one).
    struct Trimmed {
        double Lead = 0;
        double Tail = 0;
    };
    Trimmed LastTrimmed() const { return lastTrimmed_; }

  signals:
    // A message has been saved at `path`: open it as the chosen file.
    void prepared(const QString& path);

  private:
    std::optional<QString> AskForRecording();
    // Converts into `out`, again with the end cut if the operator asks for it;
    // true when `out` holds the message.
    bool Convert(const QString& recording, const QString& out);
    bool AskToCutEnd(const TooLongFacts& facts);
    // No speech found: whether to convert the recording again, whole.
    bool AskToKeepAsItIs(const QString& refusal);
    std::optional<QString> AskWhereToSave(const QString& recording);
    // Saves the message at a place the operator chooses, asking again when it
    // cannot be written there; the saved path, or nothing when cancelled.
    std::optional<QString> Save(const QString& message, const QString& recording);
    // What was done, before the saved message at `saved` is opened.
    void ShowSummary(const QString& saved);
    void ShowFailure(const QString& text);

    SharedState& state_;
    QWidget* window_;
    QString lastFolder_;  // where the open dialog starts next time
    bool running_ = false;
    Trimmed lastTrimmed_;
    ConvertReport lastReport_;
};

// The open dialog's filters: the recordings the converter reads, then every file.
QStringList RecordingFilters();

// Whether the converter reads `path` as a recording (it opens the file and
// decodes its first samples).
bool ConverterReads(const QString& path);

// What a recording is, for the operator, when the device cannot play it as
// it is: "Это запись в формате M4A (AAC, стерео, 44100 Гц); устройство
// воспроизводит только ...". Empty when the recording already has the
// device's form (then the sound check's own refusal says what is wrong).
QString RecordingDescription(const QString& path, const InputFacts& facts);

// What preparing did, one line each: the message's length and size, the
// rate and why, what was trimmed at each end, the gain, and the converter's
// other notes. `chip` is the chip the message was fitted from.
QString PreparedSummary(const ConvertReport& report, int chip);

// The name proposed for the message made from `recording`: "NAME (ГЛ-7).wav".
QString MessageFileName(const QString& recording);

}  // namespace gl7::ui
