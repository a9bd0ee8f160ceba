#include "gui/ProgrammerDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "core/StartupChoices.h"
#include "gui/ErrorReport.h"
#include "gui/Fonts.h"
#include "serial/PortNames.h"

namespace gl7::ui {
namespace {

constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;

QIcon ProgrammerIcon() {
    // A chip with a speaker wave: 32 x 32, a handful of colours.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(6, 8, 20, 16);
    for (int x = 8; x <= 22; x += 4) {
        p.drawLine(x, 4, x, 8);
        p.drawLine(x, 24, x, 28);
    }
    p.setPen(QColor(255, 255, 0));
    p.drawArc(10, 12, 8, 8, -60 * 16, 120 * 16);
    p.drawArc(8, 10, 12, 12, -60 * 16, 120 * 16);
    return QIcon(pixmap);
}

}  // namespace

ProgrammerDialog::ProgrammerDialog(SharedState& state, SerialService& serial, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint),
      state_(state),
      serial_(serial),
      runs_(state, serial, *this) {
    setObjectName("Form2");
    setWindowTitle("Программатор");
    setWindowIcon(ProgrammerIcon());
    setFont(DesignFont(11));
    setFixedSize(259, 122);

    portCombo_ = new QComboBox(this);
    portCombo_->setObjectName("ComboBox1");
    portCombo_->setGeometry(88, 8, 73, 28);
    portCombo_->setFont(DesignFont(16));
    portCombo_->setToolTip("Выберите доступный COM-порт");

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("ProgressBar1");
    progressBar_->setGeometry(8, 80, 241, 17);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setToolTip("Процент выполнения");
    // Drawn the same in every style: some draw a 17-pixel bar's chunk as a line.
    progressBar_->setStyleSheet(
        "QProgressBar { border: 1px solid #8c8c8c; background: white; }"
        "QProgressBar::chunk { background: #2f6fd0; }");

    portCaptionLabel_ = new QLabel("COM-порт", this);
    portCaptionLabel_->setObjectName("Label1");
    portCaptionLabel_->setGeometry(8, 16, 77, 20);
    portCaptionLabel_->setFont(DesignFont(16));

    writeButton_ = new QPushButton("Начать", this);
    writeButton_->setObjectName("Button1");
    writeButton_->setGeometry(16, 48, 97, 25);
    writeButton_->setFont(DesignFont(16));
    writeButton_->setToolTip("Нажмите для старта");
    writeButton_->setDefault(true);
    writeButton_->setAutoDefault(false);

    exitButton_ = new QPushButton("Выйти", this);
    exitButton_->setObjectName("Button2");
    exitButton_->setGeometry(136, 48, 97, 25);
    exitButton_->setFont(DesignFont(16));
    exitButton_->setToolTip("Нажмите для выхода");
    // Enter on the focused "Выйти" presses it; anywhere else Enter is "Записать".
    exitButton_->setAutoDefault(true);

    statusLabel_ = new QLabel("Выберите COM-порт...", this);
    statusLabel_->setObjectName("Label2");
    statusLabel_->setGeometry(8, 96, 142, 16);
    statusLabel_->setFont(DesignFont(13));
    statusLabel_->setToolTip("Текущий статус");

    speedCombo_ = new QComboBox(this);
    speedCombo_->setObjectName("ComboBox2");
    speedCombo_->setGeometry(168, 8, 81, 28);
    speedCombo_->setFont(DesignFont(16));
    speedCombo_->addItems(
        {"10417", "14400", "19200", "38400", "62500", "125000", "250000", "500000"});
    speedCombo_->setCurrentIndex(0);
    speedCombo_->setToolTip("Выберите скорость обмена");
    speedCombo_->hide();

    setTabOrder(portCombo_, writeButton_);
    setTabOrder(writeButton_, exitButton_);
    setTabOrder(exitButton_, speedCombo_);
    setTabOrder(speedCombo_, progressBar_);

    connect(portCombo_, &QComboBox::activated, this,
            [this] { RunHandler([this] { onPortChosen(); }); });
    connect(speedCombo_, &QComboBox::activated, this,
            [this] { RunHandler([this] { onSpeedChosen(); }); });
    connect(writeButton_, &QPushButton::clicked, this,
            [this] { Press(kResultOk, &ProgrammerDialog::onWrite); });
    connect(exitButton_, &QPushButton::clicked, this,
            [this] { Press(kResultCancel, &ProgrammerDialog::onExit); });
}

template <typename Handler>
void ProgrammerDialog::RunHandler(Handler&& handler) {
    ++handlerDepth_;
    Guarded(handler);
    --handlerDepth_;
    FinishIfMarked();
}

void ProgrammerDialog::Press(int modalResult, void (ProgrammerDialog::*handler)()) {
    modalResult_ = modalResult;
    RunHandler([this, handler] { (this->*handler)(); });
}

void ProgrammerDialog::FinishIfMarked() {
    if (handlerDepth_ > 0 || modalResult_ == 0 || !showing_) {
        return;
    }
    showing_ = false;
    Guarded([this] { onClosing(); });
    hide();
    if (loop_) {
        loop_->quit();
    }
}

int ProgrammerDialog::ShowModal() {
    modalResult_ = 0;
    setWindowModality(Qt::ApplicationModal);
    if (parentWidget() != nullptr) {
        move(parentWidget()->geometry().center() - rect().center());
    }
    show();
    showing_ = true;
    // The window appears, then the opening runs before any operator event.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ++handlerDepth_;
    Guarded([this] { onOpening(); });
    --handlerDepth_;
    modalResult_ = 0;
    loop_ = std::make_unique<QEventLoop>();
    if (showing_) {
        loop_->exec();
    }
    loop_.reset();
    return modalResult_;
}

void ProgrammerDialog::SetSpeedListVisible(bool visible) {
    speedCombo_->setVisible(visible);
}

void ProgrammerDialog::onOpening() {
    if (closePreview) {
        closePreview();
    }
    state_.RetryLimit = 10;
    state_.PortBaud = kStartBaud;
    state_.CurrentAddress = state_.StartAddress;
    writeButton_->setText("Записать");
    openingCaption_ = QString("Программатор") + (state_.BusMode ? " (RS485)" : " (ЛБ-5)");
    setWindowTitle(openingCaption_);
    portCombo_->clear();
    for (const std::string& entry : runs_.Ports().ScanPorts()) {
        portCombo_->addItem(QString::fromStdString(entry));
        const auto device = DeviceFileForPortName(entry);
        portCombo_->setItemData(portCombo_->count() - 1,
                                QString::fromStdString(device.value_or("")), Qt::ToolTipRole);
    }
    portCombo_->setCurrentIndex(-1);
    statusLabel_->setText("Выберите COM-порт");
    SetProgressPosition(0);
    progressBar_->setToolTip(QString("Выполнено %1 %").arg(progressBar_->value()));
    speedCombo_->setEnabled(true);
}

void ProgrammerDialog::onPortChosen() {
    state_.PortName = "\\\\.\\" + portCombo_->currentText().toStdString();
    setWindowTitle(openingCaption_ + " " + QString::fromStdString(state_.PortName));
    statusLabel_->setText("Подключите ГЛ-7М..");
}

void ProgrammerDialog::onSpeedChosen() {
    state_.RequestedBaud = speedCombo_->currentText().toInt();
}

void ProgrammerDialog::onWrite() {
    if (runInProgress_) {
        return;
    }
    const QString entry = portCombo_->currentIndex() < 0 ? QString() : portCombo_->currentText();
    if (entry.trimmed().isEmpty()) {
        statusLabel_->setText("Сначала выберите COM-порт...");
        modalResult_ = 0;
        return;
    }
    runInProgress_ = true;
    try {
        runs_.StartRun(entry.toStdString());
    } catch (...) {
        runInProgress_ = false;
        throw;
    }
    runInProgress_ = false;
}

void ProgrammerDialog::onExit() {
    if (!state_.Busy) {
        RequestClose();
    }
    state_.Busy = false;
}

void ProgrammerDialog::onClosing() {
    state_.Busy = false;
    serial_.Sleep(500);
    runs_.Ports().CloseCommPort();
    if (openPreview) {
        openPreview();
    }
}

void ProgrammerDialog::closeEvent(QCloseEvent* event) {
    // A close request on the modal dialog only marks it.
    event->ignore();
    modalResult_ = kResultCancel;
    FinishIfMarked();
}

void ProgrammerDialog::reject() {
    // Esc is "Выйти".
    Press(kResultCancel, &ProgrammerDialog::onExit);
}

void ProgrammerDialog::StatusChanged(const std::string& text) {
    statusLabel_->setText(QString::fromStdString(text));
}

void ProgrammerDialog::SetProgressPosition(int position) {
    // QProgressBar ignores values outside its range; the bar here clamps.
    progressBar_->setValue(std::clamp(position, progressBar_->minimum(), progressBar_->maximum()));
    // setValue repaints at once, and that paint does not reach the screen
    // while a run holds the event loop nested; the next dispatch paints it.
    progressBar_->update();
}

void ProgrammerDialog::BlockWritten(std::uint32_t, int percent) {
    SetProgressPosition(percent);
    progressBar_->setToolTip(QString("Выполнено %1 %").arg(progressBar_->value()));
}

void ProgrammerDialog::AllBlocksWritten() {
    SetProgressPosition(0);
}

void ProgrammerDialog::SpeedListEnabled(bool enabled) {
    speedCombo_->setEnabled(enabled);
}

void ProgrammerDialog::RunFinished(const RunOutcome&) {
    RequestClose();
}

void ProgrammerDialog::RequestClose() {
    modalResult_ = kResultCancel;
}

void ProgrammerDialog::ReopenPreview() {
    if (openPreview) {
        openPreview();
    }
}

void ProgrammerDialog::ShowMessage(const std::string& text, const std::string& caption) {
    ShowNotice(QString::fromStdString(caption), QString::fromStdString(text));
}

void ProgrammerDialog::DispatchEvents() {
    QApplication::processEvents();
}

}  // namespace gl7::ui
