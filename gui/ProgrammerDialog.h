#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

#include "core/ProgressEstimate.h"
#include "core/RunObserver.h"
#include "core/SharedState.h"
#include "gui/ModalHandlers.h"
#include "gui/RunRecorder.h"
#include "programming/WriteSession.h"
#include "serial/SerialService.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace gl7::ui {

class RememberedChoices;

// The programmer dialog: the port, in autonomous mode the line speed, one
// programming run started by "Записать", its progress, and "Выйти".
//
// Shown modally; the run executes inside the start button's handler and lets
// window events through, so the other handlers run nested in it
// (ModalHandlers). Each write is a session of its own (WriteSession), started
// from the operator's choices; this dialog turns its events into widgets.
//
// Widgets carry the operator documentation's names as object names
// ("ComboBox1", "Button1", "Label2", ...), so tests find them with findChild.
class ProgrammerDialog : public QDialog, public RunObserver {
    Q_OBJECT
  public:
    // `state`: the operator's choices and the accepted file; each write
    // starts a session of its own from them.
    ProgrammerDialog(OperatorChoices& state, SerialService& serial, RememberedChoices& choices,
                     QWidget* parent = nullptr);

    // Shows the dialog modally; returns its modal result when it has closed.
    int ShowModal();
    void SetSpeedListVisible(bool visible);
    // For tests only: the port list tries the ports at `baud` instead of the
    // start speed (Wine keeps a line asked for 10417 at 38400, so no port
    // would be listed there). 0, the default, is the start speed.
    void SetScanBaud(std::int32_t baud) { scanBaud_ = baud; }

    // The main window's preview, closed at every opening and opened again at
    // every closing and at the end of a run.
    std::function<void()> closePreview;
    std::function<void()> openPreview;
    // Keeps the record of every write; tells it on once the write is over.
    RunRecorder& Recorder() { return recorder_; }

    int ModalResult() const { return handlers_.Result(); }
    // The state of the write in progress or of the last one of this
    // opening; null before the first.
    const SessionState* LastSession() const { return session_ ? &session_->State() : nullptr; }
    bool RunInProgress() const { return runInProgress_; }

    // The status text shown while the device has been silent for `seconds`;
    // `waitingAt` says where the write stands ("блок 432 из 862, 50 %").
    static QString SilenceText(std::uint32_t seconds, bool busMode, std::uint8_t busAddress,
                               const std::string& waitingAt = {});
    // The figures under the status while blocks go: block n of N, the bytes
    // written, the pace, the time left and the blocks sent again.
    static QString ProgressText(const ProgressEstimate& estimate, std::uint64_t totalBytes,
                                std::uint32_t resends);

    // RunObserver.
    void StatusChanged(const RunStatus& status) override;
    void BlockWritten(std::uint32_t address, int percent) override;
    void AllBlocksWritten() override;
    void DeviceSilent(std::uint32_t seconds) override;
    void SpeedListEnabled(bool enabled) override;
    void RunFinished(const RunOutcome& outcome) override;
    void ReopenPreview() override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void DispatchEvents() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Esc
    void accept() override {}

  private:
    std::int32_t scanBaud_ = 0;

    void onOpening();
    void onPortChosen();
    void onSpeedChosen();
    void onWrite();
    void onExit();
    void onClosing();

    // The run is over or "Выйти" was pressed with no run: the dialog closes
    // once the handler has returned.
    void RequestClose();
    // The bar clamps to its range, as the run's progress expects.
    void SetProgressPosition(int position);
    void ShowStatus(const QString& text);
    // The speed list shows the speed in force: while a run holds the line
    // (the list disabled), the line's speed; otherwise the one the next run
    // will ask for.
    void ShowSpeedInForce();
    // Widens the dialog (never below its designed size) so that the status
    // line shows `text` and every text of `alsoFit` whole.
    void FitStatus(const QString& text, const QStringList& alsoFit = {});
    // Room under the status for the longest figures and hints of this
    // opening, so the window does not grow while a run goes on.
    void ReserveDetails();
    // Places the figures, the give-up button and the address, and sets the
    // window's height.
    void LayOutDetails();
    void ShowDetails(const QString& text);
    // Offers to give up a write whose device has long been silent.
    void OfferGiveUp(bool offered);

    OperatorChoices& state_;
    SerialService& serial_;
    RememberedChoices& choices_;
    PortState scanPort_;                     // the port scan's, at each opening
    std::unique_ptr<WriteSession> session_;  // the write in progress or the last one
    ModalHandlers handlers_;
    RunRecorder recorder_;
    bool runInProgress_ = false;
    QString openingCaption_;

    QString runStatus_;   // the last status the run set, shown again when the device speaks
    QString runDetails_;  // the last figures, shown again when the device speaks
    ProgressEstimate estimate_;
    QElapsedTimer runClock_;
    QElapsedTimer detailsShown_;  // the figures are redrawn a few times a second, not per block
    std::uint32_t blocksConfirmed_ = 0;
    std::uint32_t blocks_ = 0;
    int percent_ = 0;
    int detailsHeight_ = 0;
    QTimer silenceEnded_;  // no silence report for a while: the device speaks again

    QComboBox* portCombo_;
    QProgressBar* progressBar_;
    QLabel* portCaptionLabel_;
    QPushButton* writeButton_;
    QPushButton* exitButton_;
    QLabel* statusLabel_;
    QComboBox* speedCombo_;
    QLabel* detailsLabel_;
    QPushButton* giveUpButton_;
    QLabel* busAddressLabel_;
};

}  // namespace gl7::ui
