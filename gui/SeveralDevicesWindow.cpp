/*
 * A modal dialog that writes the main window's sound file to several devices at once. ShowModal
 * lists the ports that open, BuildRows makes the table rows from them, and onWriteAll hands the
 * checked devices to a SeveralWriteRun. The run reports from its port threads through queued
 * signals; the on… slots map each device index back to its row through chosen_ and fill the state,
 * progress and result cells, while counts_ gathers the endings for the summary. Each started
 * device has its own RunRecorder, whose callback appends a history line. Closing during a write
 * asks first, then stops everything and closes once allFinished arrives.
 */
#include "gui/SeveralDevicesWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/DeviceConstants.h"
#include "core/RussianPlural.h"
#include "core/StartupChoices.h"
#include "gui/ErrorReport.h"
#include "gui/PortAccessSteps.h"
#include "gui/ProgrammerDialog.h"
#include "gui/RunHistory.h"
#include "gui/RunRecord.h"
#include "gui/SeveralWriteRun.h"
#include "programming/ProgrammingRuns.h"

namespace gl7::ui {
namespace {

// The hint of a silent device starts at its third second, as in the
// programmer dialog: a second or two without a byte is part of every wait.
constexpr std::uint32_t kFirstSilentSecondShown = 3;

// Only the first character is upper-cased, so a lower-case result phrase can open a cell. An empty
// string comes back unchanged.
QString Capitalised(QString text) {
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

// In autonomous mode the text is just the port. On a bus it is the port followed by the address,
// as in the "COM255, адрес E9h" the minimum width is measured for.
QString DeviceText(const DeviceTarget& device) {
    const QString port = QString::fromStdString(device.port);
    return device.bus ? QString("%1, адрес %2h")
                            .arg(port, QString::fromStdString(BusAddressText(device.address)))
                      : port;
}

}  // namespace

SeveralDevicesWindow::SeveralDevicesWindow(const OperatorChoices& state, SerialService& serial,
                                           RunHistory& history, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      state_(state),
      serial_(serial),
      history_(history),
      run_(std::make_unique<SeveralWriteRun>()) {
    setObjectName("SeveralDevicesWindow");
    setWindowTitle("Запись на несколько устройств");

    fileLabel_ = new QLabel(this);
    fileLabel_->setObjectName("FileLabel");
    fileLabel_->setWordWrap(true);

    autonomousMode_ = new QRadioButton("Автономный режим (ЛБ-5)", this);
    autonomousMode_->setObjectName("AutonomousMode");
    busMode_ = new QRadioButton("Управляемый режим (RS-485)", this);
    busMode_->setObjectName("BusMode");
    // The group keeps the two modes exclusive. Marking one unmarks the other, and toggled then
    // fires on both.
    auto* modes = new QButtonGroup(this);
    modes->addButton(autonomousMode_);
    modes->addButton(busMode_);
    speedCaption_ = new QLabel("Скорость:", this);
    speedCaption_->setObjectName("SpeedCaption");
    speedList_ = new QComboBox(this);
    speedList_->setObjectName("SpeedList");
    speedList_->setToolTip("Выберите скорость обмена");
    // There is one entry per kLineSpeeds value, shown as its number. ShowModal selects an entry by
    // this text, and onWriteAll reads the speed back from it with toInt.
    for (const std::int32_t speed : kLineSpeeds) {
        speedList_->addItem(QString::number(speed));
    }
    speedCaption_->setBuddy(speedList_);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(autonomousMode_);
    modeRow->addSpacing(12);
    modeRow->addWidget(busMode_);
    modeRow->addStretch(1);
    modeRow->addWidget(speedCaption_);
    modeRow->addWidget(speedList_);

    eachNewDevice_ = new QCheckBox("Записывать каждое новое устройство", this);
    eachNewDevice_->setObjectName("EachNewDevice");
    eachNewDevice_->setToolTip(
        "Каждое подключенное устройство записывается сразу; после записи отключите его и "
        "подключите следующее");
    writtenCount_ = new QLabel(this);
    writtenCount_->setObjectName("WrittenCount");
    auto* loopRow = new QHBoxLayout;
    loopRow->addWidget(eachNewDevice_);
    loopRow->addStretch(1);
    loopRow->addWidget(writtenCount_);

    noPorts_ = new QLabel("Нет доступных COM-портов", this);
    noPorts_->setObjectName("NoPortsLabel");
    noPorts_->hide();

    // The device, state, progress and result columns are addressed only through the k…Column
    // constants.
    table_ = new QTableWidget(0, kColumns, this);
    table_->setObjectName("DeviceTable");
    table_->setHorizontalHeaderLabels({"Устройство", "Состояние", "Ход записи", "Результат"});
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFocusPolicy(Qt::StrongFocus);
    table_->setWordWrap(true);
    table_->setTextElideMode(Qt::ElideNone);
    // The state column has room for the longest state a run shows, so it
    // never jumps while devices are written; the result wraps in the rest.
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(kDeviceColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kStateColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(kProgressColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(kResultColumn, QHeaderView::Stretch);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The state width is the widest of the header and a set of worst cases measured in the table's
    // own font: silence hints, statuses numbered as device 999 in loop mode, a long Windows port
    // name and the removal prompt.
    const QFontMetrics metrics = table_->fontMetrics();
    int stateWidth = metrics.horizontalAdvance("Состояние");
    const QString number = "№999: ";
    for (const QString& longest :
         {ProgrammerDialog::SilenceText(999, true, kBusAddressN2),
          number + ProgrammerDialog::SilenceText(999, false, 0),
          number + "Устройство найдено на скорости 500000", number + kCutShortText,
          QString("Открыт порт: \\\\.\\COM255"), QString("Отключите устройство №999")}) {
        stateWidth = std::max(stateWidth, metrics.horizontalAdvance(longest));
    }
    // 16 pixels of padding are added to the widest text.
    table_->setColumnWidth(kStateColumn, stateWidth + 16);
    // The widest percentage text, plus 80 pixels for the bar itself.
    table_->setColumnWidth(kProgressColumn, metrics.horizontalAdvance("100 %") + 80);
    // The minimum leaves room for both fixed columns, the longest bus device text and about 18
    // average characters of result.
    table_->setMinimumWidth(
        table_->columnWidth(kStateColumn) + table_->columnWidth(kProgressColumn) +
        metrics.horizontalAdvance("COM255, адрес E9h") + metrics.horizontalAdvance("m") * 18);
    // The table is at least twelve text lines high.
    table_->setMinimumHeight(metrics.height() * 12);

    summary_ = new QLabel(this);
    summary_->setObjectName("SummaryLabel");
    summary_->setWordWrap(true);

    writeAll_ = new QPushButton("Записать на все", this);
    writeAll_->setObjectName("WriteAll");
    writeAll_->setToolTip("Записать файл во все отмеченные устройства сразу");
    stopAll_ = new QPushButton("Остановить все", this);
    stopAll_->setObjectName("StopAll");
    stopAll_->setToolTip("Остановить запись на всех устройствах");
    closeButton_ = new QPushButton("Закрыть", this);
    closeButton_->setObjectName("CloseButton");
    // With autoDefault off on every button, Enter presses Write all, the single default button,
    // whichever button has focus.
    for (QPushButton* button : {writeAll_, stopAll_, closeButton_}) {
        button->setAutoDefault(false);
    }
    writeAll_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(writeAll_);
    buttons->addWidget(stopAll_);
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);

    auto* column = new QVBoxLayout(this);
    column->addWidget(fileLabel_);
    column->addLayout(modeRow);
    column->addLayout(loopRow);
    column->addWidget(noPorts_);
    column->addWidget(table_, 1);
    column->addWidget(summary_);
    column->addLayout(buttons);

    // Acting only on the button being marked makes one mode change build the rows once, not once
    // per toggled signal.
    connect(autonomousMode_, &QRadioButton::toggled, this, [this](bool marked) {
        if (marked) {
            Guarded([this] { onModeChosen(); });
        }
    });
    connect(busMode_, &QRadioButton::toggled, this, [this](bool marked) {
        if (marked) {
            Guarded([this] { onModeChosen(); });
        }
    });
    // Every user action, like the other handlers here, runs inside Guarded.
    connect(eachNewDevice_, &QCheckBox::toggled, this,
            [this](bool on) { Guarded([this, on] { onEachNewDevice(on); }); });
    connect(writeAll_, &QPushButton::clicked, this, [this] { Guarded([this] { onWriteAll(); }); });
    connect(stopAll_, &QPushButton::clicked, this, [this] { Guarded([this] { onStopAll(); }); });
    connect(closeButton_, &QPushButton::clicked, this,
            [this] { Guarded([this] { RequestClose(); }); });

    // The devices' events come from their ports' threads; queued, they are
    // handled here one at a time like any other window event.
    const auto queued = Qt::QueuedConnection;
    // run_ owns the run; this raw pointer is only used for the connections below.
    SeveralWriteRun* run = run_.get();
    connect(run, &SeveralWriteRun::deviceStarted, this, &SeveralDevicesWindow::onDeviceStarted,
            queued);
    connect(run, &SeveralWriteRun::statusChanged, this, &SeveralDevicesWindow::onStatus, queued);
    connect(run, &SeveralWriteRun::progressChanged, this, &SeveralDevicesWindow::onProgress,
            queued);
    connect(run, &SeveralWriteRun::deviceSilent, this, &SeveralDevicesWindow::onSilent, queued);
    connect(run, &SeveralWriteRun::noticeShown, this, &SeveralDevicesWindow::onNotice, queued);
    connect(run, &SeveralWriteRun::deviceFinished, this, &SeveralDevicesWindow::onDeviceFinished,
            queued);
    connect(run, &SeveralWriteRun::allFinished, this, &SeveralDevicesWindow::onAllFinished, queued);
    connect(run, &SeveralWriteRun::waitingForDevice, this,
            &SeveralDevicesWindow::onWaitingForDevice, queued);
    connect(run, &SeveralWriteRun::deviceArrived, this, &SeveralDevicesWindow::onDeviceArrived,
            queued);
    connect(run, &SeveralWriteRun::waitingForRemoval, this,
            &SeveralDevicesWindow::onWaitingForRemoval, queued);
    connect(run, &SeveralWriteRun::portFailed, this, &SeveralDevicesWindow::onPortFailed, queued);
    // The window starts idle: Write all on, Stop all off.
    SetWriting(false);
}

SeveralDevicesWindow::~SeveralDevicesWindow() {
    // Every device left as a cancel leaves it before the window goes.
    run_.reset();
}

// The window asks the run itself rather than keeping a flag of its own.
bool SeveralDevicesWindow::Writing() const {
    return run_->Running();
}

// Each showing starts afresh: ports are scanned again, rows are rebuilt, and the counts and
// summary are cleared; exec blocks until done() is called. closePreview runs here and openPreview
// runs in RequestClose, so the two bracket the dialog's time on screen.
void SeveralDevicesWindow::ShowModal(bool busMode) {
    if (closePreview) {
        closePreview();
    }
    closeWhenDone_ = false;
    const QString name = QFileInfo(QString::fromStdString(state_.SoundFileName)).fileName();
    fileLabel_->setText(
        QString("Файл «%1», %2, с микросхемы %3")
            .arg(name, QString::fromStdString(CountText(state_.TotalLength, kBytes)))
            .arg(ChipAt(state_.StartAddress)));
    // findText gives -1 when the main window's speed is not in the list; max with 0 then selects
    // the first entry.
    const int speed = speedList_->findText(QString::number(state_.RequestedBaud));
    speedList_->setCurrentIndex(std::max(speed, 0));

    ports_.clear();
    deviceFiles_.clear();
    // Ports are probed at scanBaud_ when it is set, at kStartBaud otherwise. ports_ and
    // deviceFiles_ are filled in step, so one index finds a port's entry in both.
    for (const ListedPort& port : PortsThatOpen(serial_, scanBaud_ != 0 ? scanBaud_ : kStartBaud)) {
        ports_ << port.entry;
        deviceFiles_ << port.deviceFile;
    }
    noPorts_->setVisible(ports_.isEmpty());
    // Marking the mode builds the rows (for the same mode as last time too).
    QRadioButton* mode = busMode ? busMode_ : autonomousMode_;
    // setChecked on a button that is already marked emits no toggled, so the rows are built
    // directly in that case.
    if (mode->isChecked()) {
        onModeChosen();
    } else {
        mode->setChecked(true);
    }
    // The counts are cleared only after the rows are built.
    counts_ = {};
    summary_->clear();
    ShowWrittenCount();
    SetWriting(false);
    writeAll_->setFocus();
    exec();
}

// Bus mode hides the speed choice and turns off the device loop.
void SeveralDevicesWindow::onModeChosen() {
    const bool bus = busMode_->isChecked();
    speedCaption_->setVisible(!bus);
    speedList_->setVisible(!bus);
    // The loop knows a device plugged in by its controller's idle frames.
    eachNewDevice_->setEnabled(!bus);
    if (bus) {
        // Unmarking the box fires onEachNewDevice only if it was marked; nothing is writing here,
        // so that only refreshes the counter.
        eachNewDevice_->setChecked(false);
    }
    ShowWrittenCount();
    BuildRows();
}

// The rows follow DevicesByPort's grouping, port by port. In bus mode each port is given both
// kBusAddressN1 and kBusAddressN2; in autonomous mode the address list passed is empty.
void SeveralDevicesWindow::BuildRows() {
    const bool bus = busMode_->isChecked();
    std::vector<std::string> ports;
    for (const QString& port : ports_) {
        ports.push_back(port.toStdString());
    }
    rows_.clear();
    for (const auto& onPort :
         DevicesByPort(ports, bus ? std::vector<std::uint8_t>{kBusAddressN1, kBusAddressN2}
                                  : std::vector<std::uint8_t>{})) {
        for (const DeviceTarget& device : onPort) {
            Row row;
            row.device = device;
            rows_.push_back(std::move(row));
        }
    }
    // The old rows are replaced wholesale, so from here on rows_ and the table share the same
    // indexes.
    table_->clearContents();
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (int row = 0; row < RowCount(); ++row) {
        const DeviceTarget& device = rows_[static_cast<std::size_t>(row)].device;
        auto* item = new QTableWidgetItem(DeviceText(device));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Every port is checked; on a bus, the address chosen in the main window.
        item->setCheckState(!device.bus || device.address == state_.BusAddress ? Qt::Checked
                                                                               : Qt::Unchecked);
        // The tooltip is the port's device file, found through the port's index in ports_. value()
        // gives an empty string when indexOf returns -1.
        item->setToolTip(deviceFiles_.value(
            static_cast<qsizetype>(ports_.indexOf(QString::fromStdString(device.port)))));
        table_->setItem(row, kDeviceColumn, item);
        // State and result cells can be neither edited nor checked. ShowState and ShowResult later
        // set their text and expect these items to exist.
        for (const int column : {kStateColumn, kResultColumn}) {
            auto* text = new QTableWidgetItem;
            text->setFlags(Qt::ItemIsEnabled);
            table_->setItem(row, column, text);
        }
        // The table owns the bar; the row keeps a pointer so progress events reach it without a
        // lookup.
        auto* progress = new QProgressBar;
        progress->setObjectName(QString("Progress%1").arg(row));
        progress->setRange(0, 100);
        progress->setValue(0);
        progress->setFormat("%p %");
        table_->setCellWidget(row, kProgressColumn, progress);
        rows_[static_cast<std::size_t>(row)].progress = progress;
    }
    table_->resizeRowsToContents();
    // Write all stays off when no port opened.
    writeAll_->setEnabled(!rows_.empty());
}

// Locks the mode, speed and device choices while writing and frees them afterwards.
void SeveralDevicesWindow::SetWriting(bool writing) {
    autonomousMode_->setEnabled(!writing);
    busMode_->setEnabled(!writing);
    speedList_->setEnabled(!writing);
    // While the loop goes on, unmarking it ends the loop after the writes in
    // progress; during the other writes it cannot be marked.
    eachNewDevice_->setEnabled(writing ? looping_ : !busMode_->isChecked());
    writeAll_->setEnabled(!writing && !rows_.empty());
    stopAll_->setEnabled(writing);
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (QTableWidgetItem* item = table_->item(row, kDeviceColumn)) {
            // While writing, the device items keep their check marks but lose the checkable flag,
            // so the set of devices cannot change mid-run.
            item->setFlags(writing ? Qt::ItemIsEnabled
                                   : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        }
    }
}

// The checked rows, in table order, become the run's device list.
void SeveralDevicesWindow::onWriteAll() {
    if (Writing()) {
        return;
    }
    std::vector<DeviceTarget> devices;
    std::vector<int> chosenRows;
    for (int row = 0; row < RowCount(); ++row) {
        if (table_->item(row, kDeviceColumn)->checkState() == Qt::Checked) {
            devices.push_back(rows_[static_cast<std::size_t>(row)].device);
            chosenRows.push_back(row);
        }
    }
    if (devices.empty()) {
        summary_->setText("Отметьте устройства для записи.");
        return;
    }
    // written_ is the main window's choices with this window's mode and speed. Every device's
    // record is built from it while the run lasts.
    written_ = state_;
    written_.BusMode = busMode_->isChecked();
    // The loop is possible only in autonomous mode, just as onModeChosen allows it.
    looping_ = !written_.BusMode && eachNewDevice_->isChecked();
    written_.RequestedBaud = speedList_->currentText().toInt();
    counts_ = {};
    historyFailed_ = false;
    // Every row loses its start flag and number, so a finished event is judged on this run alone.
    for (Row& row : rows_) {
        row.started = false;
        row.number = 0;
    }
    // Unchosen rows keep whatever the previous run showed.
    for (const int row : chosenRows) {
        ShowState(row, looping_ ? "Ожидание устройства" : "Ожидание");
        ShowResult(row, {}, {});
        rows_[static_cast<std::size_t>(row)].progress->setValue(0);
    }
    // The run numbers its devices by their place in `devices`; the rows are
    // found again through `chosen_`.
    chosen_ = chosenRows;
    // The controls are locked before the run starts.
    SetWriting(true);
    if (looping_) {
        run_->StartLoop(written_, devices);
    } else {
        run_->Start(written_, devices);
    }
    ShowWrittenCount();
    ShowSummary();
}

// This only asks the run to stop. The rows end through deviceFinished, and onAllFinished frees the
// controls.
void SeveralDevicesWindow::onStopAll() {
    run_->StopAll();
    summary_->setText("Остановка...");
}

void SeveralDevicesWindow::ShowState(int row, const QString& text) {
    table_->item(row, kStateColumn)->setText(text);
    // Rows grow in height to fit wrapped text.
    table_->resizeRowToContents(row);
}

// `text` is what the cell shows and `whole` is its tooltip; empty strings clear both.
void SeveralDevicesWindow::ShowResult(int row, const QString& text, const QString& whole) {
    QTableWidgetItem* item = table_->item(row, kResultColumn);
    item->setText(text);
    item->setToolTip(whole);
    table_->resizeRowToContents(row);
}

// counts_ grows in onDeviceFinished. While the run is active, the line is prefixed with "stopping"
// or "writing", according to whether the run is stopping.
void SeveralDevicesWindow::ShowSummary() {
    QString text = QString("Готово: %1, обрезано: %2, отменено: %3, с ошибкой: %4")
                       .arg(counts_.done)
                       .arg(counts_.cutShort)
                       .arg(counts_.cancelled)
                       .arg(counts_.error);
    if (Writing()) {
        text = (run_->Stopping() ? "Остановка... " : "Идет запись... ") + text;
    }
    summary_->setText(text);
}

// `device` is the index the run uses, its place in the list given to Start or StartLoop. at()
// throws std::out_of_range for an index outside chosen_.
int SeveralDevicesWindow::RowOf(int device) const {
    return chosen_.at(static_cast<std::size_t>(device));
}

// Each start gives the row's recorder a fresh callback that appends the history line.
// historyFailed_ lets only the first history failure of a run be reported, not one per device.
void SeveralDevicesWindow::onDeviceStarted(int device) {
    const int row = RowOf(device);
    Row& r = rows_[static_cast<std::size_t>(row)];
    r.started = true;
    r.recorder.recorded = [this](const RunRecord& record) {
        try {
            history_.Append(HistoryLine(record));
        } catch (const std::exception& error) {
            if (!historyFailed_) {
                historyFailed_ = true;
                ShowErrorReport(QString::fromStdString(error.what()));
            }
        }
    };
    // The record is started from written_, fitted to this device by ChoicesFor, with the device's
    // own port.
    r.recorder.Start(ChoicesFor(written_, r.device), QString::fromStdString(r.device.port));
}

void SeveralDevicesWindow::onStatus(int device, const QString& text) {
    const int row = RowOf(device);
    Row& r = rows_[static_cast<std::size_t>(row)];
    // The status is kept so onProgress can bring it back after a silence hint has replaced it.
    r.status = text;
    ShowState(row, Numbered(r, text));
}

void SeveralDevicesWindow::onProgress(int device, int percent) {
    const int row = RowOf(device);
    Row& r = rows_[static_cast<std::size_t>(row)];
    // The percentage is clamped to the bar's 0 to 100 range.
    r.progress->setValue(std::clamp(percent, 0, 100));
    // A block confirmed: the device speaks again.
    ShowState(row, Numbered(r, r.status));
}

// Seconds 1 and 2 are ignored. From the third second on, the state cell shows the programmer
// dialog's silence hint for a plain port or a bus address, until the next status or progress
// event.
void SeveralDevicesWindow::onSilent(int device, quint32 seconds) {
    if (seconds < kFirstSilentSecondShown) {
        return;
    }
    const int row = RowOf(device);
    const Row& r = rows_[static_cast<std::size_t>(row)];
    ShowState(row,
              Numbered(r, ProgrammerDialog::SilenceText(seconds, r.device.bus, r.device.address)));
}

void SeveralDevicesWindow::onNotice(int device, const QString& caption, const QString& text) {
    const int row = RowOf(device);
    // The caption goes into the state cell and the full text into its tooltip.
    ShowState(row, caption);
    table_->item(row, kStateColumn)->setToolTip(text);
}

void SeveralDevicesWindow::onDeviceFinished(int device, const RunOutcome& outcome) {
    const int row = RowOf(device);
    Row& r = rows_[static_cast<std::size_t>(row)];
    // Every ending is counted, including a device stopped before its turn.
    counts_.Add(outcome.result);
    if (!r.started) {
        // Stopped before its turn: nothing was sent to it.
        ShowState(row, "Не начато");
        ShowResult(row, "Остановлено до начала записи", {});
        ShowSummary();
        return;
    }
    // The recorder's callback appends the history line before the row shows the result.
    r.recorder.Finish(outcome, FailureText(outcome));
    const RunRecord& record = r.recorder.Last();
    // The cell shows the short result, capitalised and numbered in loop mode; the tooltip holds
    // OutcomeText's whole sentence.
    ShowResult(row, Numbered(r, Capitalised(ResultText(record))), OutcomeText(record));
    ShowSummary();
    ShowWrittenCount();
}

// When a close was asked for during the write, Writing() is now false, so RequestClose goes
// straight to closing.
void SeveralDevicesWindow::onAllFinished() {
    SetWriting(false);
    ShowSummary();
    if (closeWhenDone_) {
        RequestClose();
    }
}

// A prefix is added only in loop mode and only once onDeviceArrived has given the row a number:
// number 4 with text T gives "№4: T".
QString SeveralDevicesWindow::Numbered(const Row& row, const QString& text) const {
    return looping_ && row.number > 0 ? QString("№%1: %2").arg(row.number).arg(text) : text;
}

// The counter shows while the loop box is marked, and also while a loop runs after the box was
// unmarked to end it.
void SeveralDevicesWindow::ShowWrittenCount() {
    writtenCount_->setText(QString("Записано устройств: %1").arg(DevicesWritten()));
    writtenCount_->setVisible(eachNewDevice_->isChecked() || (looping_ && Writing()));
}

void SeveralDevicesWindow::onEachNewDevice(bool on) {
    ShowWrittenCount();
    // Unmarking during a loop ends it after the writes in progress. The box is then disabled so it
    // cannot be marked again; SetWriting(false) re-enables it.
    if (!on && looping_ && Writing()) {
        run_->FinishWrites();
        eachNewDevice_->setEnabled(false);
        summary_->setText("Завершение записи на подключенные устройства...");
    }
}

// In the loop a row returns to waiting with an empty bar after each device, ready for the next one
// on the same port.
void SeveralDevicesWindow::onWaitingForDevice(int device) {
    const int row = RowOf(device);
    ShowState(row, "Ожидание устройства");
    rows_[static_cast<std::size_t>(row)].progress->setValue(0);
}

void SeveralDevicesWindow::onDeviceArrived(int device, int number) {
    // The number is stored first so that Numbered can use it. onDeviceStarted then gives each
    // device plugged in its own recorder and history line.
    rows_[static_cast<std::size_t>(RowOf(device))].number = number;
    onDeviceStarted(device);
    ShowState(RowOf(device), QString("№%1: подключено").arg(number));
}

void SeveralDevicesWindow::onWaitingForRemoval(int device, int number) {
    ShowState(RowOf(device), QString("Отключите устройство №%1").arg(number));
}

// The port's failure text fills both the result cell and its tooltip.
void SeveralDevicesWindow::onPortFailed(int device, const QString& text) {
    const int row = RowOf(device);
    ShowState(row, "Порт недоступен");
    ShowResult(row, text, text);
}

// While writing, a second request after the stop has begun is ignored. Otherwise the operator is
// asked, and both the default button and Escape mean No.
void SeveralDevicesWindow::RequestClose() {
    if (Writing()) {
        if (closeWhenDone_) {
            return;
        }
        QMessageBox question(QMessageBox::Question, windowTitle(),
                             "Идет запись на устройства. Остановить запись на всех устройствах "
                             "и закрыть окно?",
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setObjectName("StopAllQuestion");
        question.setDefaultButton(QMessageBox::No);
        question.setEscapeButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes) {
            return;
        }
        // The writes may have ended while the question was up.
        if (Writing()) {
            // onAllFinished calls RequestClose again once every device has ended.
            closeWhenDone_ = true;
            onStopAll();
            return;
        }
    }
    closeWhenDone_ = false;
    if (openPreview) {
        openPreview();
    }
    // This ends the exec that ShowModal started.
    done(QDialog::Rejected);
}

// The close is always ignored here, so the title bar's close button goes through the same question
// as the Close button.
void SeveralDevicesWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    Guarded([this] { RequestClose(); });
}

// Escape arrives through reject and is routed to RequestClose instead of closing at once.
void SeveralDevicesWindow::reject() {
    Guarded([this] { RequestClose(); });
}

}  // namespace gl7::ui
