#pragma once

#include <QDialog>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/SharedState.h"
#include "gui/RunRecorder.h"
#include "programming/SeveralDevices.h"
#include "serial/SerialService.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace gl7::ui {

class RunHistory;
class SeveralWriteRun;

// "Запись на несколько устройств": the accepted file written into several
// devices at once. The ports that open, each with a check box; in RS-485
// mode a row for each bus address on each port. One row per device with its
// state, progress and result; "Записать на все" writes every checked device,
// the ports at once and on one port the addresses in turn; "Остановить все"
// cancels them all. Each device that was written is a line in the history
// log, as a single write is.
//
// The writes run off the user-interface thread (SeveralWriteRun): the window
// stays free while they go on, and one device failing, vanishing or being
// slow holds no other.
//
// Widgets have object names ("DeviceTable", "WriteAll", "StopAll", ...) so
// tests find them with findChild.
class SeveralDevicesWindow : public QDialog {
    Q_OBJECT
  public:
    // The table's columns.
    enum Column { kDeviceColumn, kStateColumn, kProgressColumn, kResultColumn, kColumns };

    // `state`: the operator's choices and the accepted file, which every
    // device's write starts from.
    SeveralDevicesWindow(const OperatorChoices& state, SerialService& serial, RunHistory& history,
                         QWidget* parent = nullptr);
    ~SeveralDevicesWindow() override;

    // Lists the ports, shows the window modally and returns once it has
    // closed; `busMode` is the write mode it starts in.
    void ShowModal(bool busMode);
    // For tests only, as the programmer dialog's: the ports are tried at
    // `baud` instead of the start speed; 0 is the start speed.
    void SetScanBaud(std::int32_t baud) { scanBaud_ = baud; }

    // The main window's preview: closed while the window is up (each write
    // opens the sound file), opened again when it closes.
    std::function<void()> closePreview;
    std::function<void()> openPreview;

    bool Writing() const;
    // Devices done or cut short by the production loop of this opening.
    int DevicesWritten() const { return counts_.done + counts_.cutShort; }
    // The device written in row `row`, in the table's order.
    const DeviceTarget& DeviceAt(int row) const {
        return rows_.at(static_cast<std::size_t>(row)).device;
    }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // The writes whose signals the window follows (tests send it events of
    // their own).
    SeveralWriteRun& Run() { return *run_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Esc
    void accept() override {}

  private:
    struct Row {
        DeviceTarget device;
        QProgressBar* progress = nullptr;
        QString status;  // the run's last status, shown again once the device speaks
        bool started = false;
        int number = 0;  // the production loop's device being written on the port
        RunRecorder recorder;
    };

    void BuildRows();
    void onWriteAll();
    void onStopAll();
    void onModeChosen();
    // Closing: asked first while devices are being written; then every
    // device is stopped and the window closes once each is left.
    void RequestClose();
    void SetWriting(bool writing);
    void ShowState(int row, const QString& text);
    void ShowResult(int row, const QString& text, const QString& whole);
    void ShowSummary();

    // The run's events name a device by its place among those it writes.
    int RowOf(int device) const;
    void onDeviceStarted(int device);
    void onStatus(int device, const QString& text);
    void onProgress(int device, int percent);
    void onSilent(int device, quint32 seconds);
    void onNotice(int device, const QString& caption, const QString& text);
    void onDeviceFinished(int device, const RunOutcome& outcome);
    void onAllFinished();
    void onEachNewDevice(bool on);
    void onWaitingForDevice(int device);
    void onDeviceArrived(int device, int number);
    void onWaitingForRemoval(int device, int number);
    void onPortFailed(int device, const QString& text);
    // The production loop's state texts name the device they are about.
    QString Numbered(const Row& row, const QString& text) const;
    void ShowWrittenCount();

    const OperatorChoices& state_;
    SerialService& serial_;
    RunHistory& history_;
    std::int32_t scanBaud_ = 0;
    QList<QString> ports_;        // the ports that opened at this opening
    QList<QString> deviceFiles_;  // each port's device file
    std::vector<Row> rows_;
    std::vector<int> chosen_;  // the row of each device the run writes
    ResultCounts counts_;
    bool closeWhenDone_ = false;
    bool looping_ = false;        // the run in progress is the production loop
    bool historyFailed_ = false;  // told once a run, not once a device
    OperatorChoices written_;     // what the run in progress writes

    QLabel* fileLabel_;
    QRadioButton* autonomousMode_;
    QRadioButton* busMode_;
    QLabel* speedCaption_;
    QComboBox* speedList_;
    QLabel* noPorts_;
    QCheckBox* eachNewDevice_;
    QLabel* writtenCount_;
    QTableWidget* table_;
    QLabel* summary_;
    QPushButton* writeAll_;
    QPushButton* stopAll_;
    QPushButton* closeButton_;
    std::unique_ptr<SeveralWriteRun> run_;
};

}  // namespace gl7::ui
