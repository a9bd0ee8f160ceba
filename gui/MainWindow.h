#pragma once

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <optional>

#include "core/RunObserver.h"
#include "core/SharedState.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QRadioButton;

namespace gl7::ui {

class PrepareMessage;
class ProgrammerDialog;
class SeveralDevicesWindow;
class RememberedChoices;
class RunHistory;
class SoundPreview;
class WaveformView;
class FlashMapView;
struct RunRecord;

// The main window: the sound file, the chip, the bus address and the two
// write commands. Every choice goes into SharedState; the choices are also
// remembered for the next start. After each run a banner under the message
// says how it ended, and the run goes into the history log.
//
// Widgets carry the operator documentation's names as object names
// ("RadioButton1", "ComboBox1", "N2", "MediaPlayer1", ...), so tests and
// readers find each one with findChild.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(SharedState& state, RememberedChoices& choices, RunHistory& history,
               QWidget* parent = nullptr);

    void SetProgrammer(ProgrammerDialog* programmer) { programmer_ = programmer; }
    void SetSeveralDevices(SeveralDevicesWindow* several) { several_ = several; }
    SoundPreview& Preview() { return *preview_; }
    // Opens the preview on the sound file (the programmer dialog's closing).
    void OpenPreview();
    // Shows how a run ended in the outcome banner and adds it to the history log.
    void RecordRun(const RunRecord& record);

    // The file-open dialog: returns the chosen path, or nothing when the
    // operator cancels. Tests put their own choice here.
    using FileChooser = std::function<std::optional<QString>()>;
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // Opens `path` as "Выбрать файл..." does (the file named on the command
    // line, or by the desktop when a WAV is opened with the program).
    void OpenFile(const QString& path);

  protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void BuildChipOptions(QWidget* client);
    void BuildMenu();
    void BuildOutcomeBanner(QWidget* parent);
    // The banner that says how the last write ended; it stays until the next
    // file or write.
    void ShowOutcome(RunResult result, const QString& text);
    void HideOutcome();
    void RestoreChoices();
    void onChooseFile();
    void onWriteBus();
    void onWriteAutonomous();
    void onWriteSeveral();
    void onShowHistory();
    void onExit();
    void onPreviewButton();
    void onPreviewEnded();
    // Judges `path` (nothing: the dialog was cancelled) and then opens the
    // preview on whichever file is in force.
    // Opens `path` as the chosen file; a refused file that was dropped, and
    // that the converter reads, is offered for preparing instead.
    void TakeFile(const std::optional<QString>& path, bool dropped = false);
    void WriteCommand(bool busMode);
    // A file is accepted and, when it is longer than the space from the
    // chosen chip, the operator has said to write it anyway.
    bool ReadyToWrite();
    bool ConfirmLength();
    std::optional<QString> ShowOpenDialog();
    // Sizes the client area to its texts, never below the designed size.
    void FitTexts();
    void ShowFileName();
    // The flash map follows the chosen chip and the accepted file.
    void ShowFlashSpan();

    SharedState& state_;
    RememberedChoices& choices_;
    RunHistory& history_;
    ProgrammerDialog* programmer_ = nullptr;
    SeveralDevicesWindow* several_ = nullptr;
    FileChooser chooseFile_;
    QString lastChosen_;
    QString fileName_;  // the accepted file's name, shown whole or elided
    // The accepted file's header facts: SharedState's copies belong to the
    // check and change with every file it judges, refused ones too.
    std::uint32_t acceptedDataSize_ = 0;
    std::uint32_t acceptedSampleRate_ = 0;
    std::uint32_t acceptedLength_ = 0;  // what the device is sent (TotalLength)
    bool shownOnce_ = false;

    QWidget* client_;
    QRadioButton* chipRadios_[4];
    QRadioButton* afterLastFileRadio_;  // never enabled
    QComboBox* busAddressCombo_;
    QLabel* startCaptionLabel_;
    QLabel* busCaptionLabel_;
    QLabel* fileNameLabel_;
    QLabel* fileSizeLabel_;
    QLabel* durationLabel_;
    QLabel* chipCountLabel_;
    QLabel* fitWarning_;  // the file does not fit from the chosen chip
    QFrame* outcomeBanner_;
    QLabel* outcomeIcon_;
    QLabel* outcomeLabel_;
    SoundPreview* preview_;
    WaveformView* waveform_;
    FlashMapView* flashMap_;
    QMenu* fileMenu_;
    PrepareMessage* prepareMessage_ = nullptr;
    QAction* chooseFileAction_;
    QAction* writeBusAction_;
    QAction* writeAutonomousAction_;
    QAction* writeSeveralAction_;
    QAction* historyAction_;
    QAction* exitAction_;
};

}  // namespace gl7::ui
