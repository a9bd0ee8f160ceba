#pragma once

#include <QDialog>
#include <QEventLoop>

#include <functional>
#include <memory>

#include "core/SharedState.h"
#include "serial/SerialService.h"
#include "programming/ProgrammingRuns.h"
#include "core/RunObserver.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace gl7::ui {

// The programmer dialog: the port, in autonomous mode the line speed, one
// programming run started by "Записать", its progress, and "Выйти".
//
// Shown modally; the run executes inside Button1Click and lets window events
// through, so the other handlers run nested in it. A button press sets the
// modal result before its handler runs; a close request only marks the
// dialog; FormClose runs once the outermost handler has returned.
class TForm2 : public QDialog, public RunObserver {
    Q_OBJECT
public:
    TForm2(SharedState& state, SerialService& serial, QWidget* parent = nullptr);

    // Shows the dialog modally; returns its modal result when it has closed.
    int ShowModal();
    void SetSpeedListVisible(bool visible);

    // The main window's preview, closed at every opening and opened again at
    // every closing and at the end of a run.
    std::function<void()> closePreview;
    std::function<void()> openPreview;

    // Handlers.
    void FormActivate();
    void ComboBox1Change();
    void ComboBox2Change();
    void Button1Click();
    void Button2Click();
    void FormClose();

    int ModalResult() const { return modalResult_; }
    bool RunInProgress() const { return runInProgress_; }

    // RunObserver.
    void StatusChanged(const std::string& text) override;
    void BlockWritten(std::uint32_t address, int percent) override;
    void AllBlocksWritten() override;
    void DeviceSilent(std::uint32_t) override {}
    void SpeedListEnabled(bool enabled) override;
    void RunFinished(const RunOutcome& outcome) override;
    void ReopenPreview() override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void DispatchEvents() override;

    QComboBox* ComboBox1;
    QProgressBar* ProgressBar1;
    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Label2;
    QComboBox* ComboBox2;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Esc
    void accept() override {}

private:
    // Runs a handler as the platform would: errors go to the standard error
    // report, and the dialog closes when the outermost handler has returned
    // with a modal result set.
    template <typename Handler>
    void RunHandler(Handler&& handler);
    void Press(int modalResult, void (TForm2::*handler)());
    void FinishIfMarked();
    void RequestClose();
    // The bar clamps to its range, as the run's progress expects.
    void SetProgressPosition(int position);

    SharedState& state_;
    SerialService& serial_;
    ProgrammingRuns runs_;
    int modalResult_ = 0;
    int handlerDepth_ = 0;
    bool runInProgress_ = false;
    bool showing_ = false;
    QString openingCaption_;
    std::unique_ptr<QEventLoop> loop_;
};

}  // namespace gl7::ui
