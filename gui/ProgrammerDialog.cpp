#include "gui/ProgrammerDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "core/Errors.h"
#include "core/RussianPlural.h"
#include "core/SerialTypes.h"
#include "core/SilenceHint.h"
#include "core/StartupChoices.h"
#include "core/WriteChecks.h"
#include "gui/ErrorReport.h"
#include "gui/Fonts.h"
#include "gui/PortAccessSteps.h"
#include "gui/RememberedChoices.h"

namespace gl7::ui {
namespace {

// The designed client area, kept as the smallest size.
constexpr int kDesignWidth = 259;
constexpr int kDesignHeight = 122;
constexpr int kMargin = 8;
// One row under the progress bar (80 + 17), not on its last row.
constexpr int kStatusTop = 97;
constexpr int kStatusHeight = 16;
constexpr int kButtonWidth = 97;
constexpr int kButtonHeight = 25;
// The figures are redrawn at most this often: a fast line confirms hundreds
// of blocks a second, and the run's thread is the window's.
constexpr qint64 kDetailsEveryMs = 250;
// The hint of a silent device starts at its third second: one or two
// seconds without a byte are part of every normal wait.
constexpr std::uint32_t kFirstSilentSecondShown = 3;
// A silence report comes every second while nothing arrives; this much time
// without one means the device spoke again.
constexpr int kSilenceOverMs = 1500;

// The width a drop-down list needs to show each of `texts` whole.
int ComboWidthFor(const QComboBox* combo, const QStringList& texts) {
    int widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(text));
    }
    QStyleOptionComboBox option;
    option.initFrom(combo);
    return combo->style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, combo->height()), combo)
        .width();
}

QStringList Items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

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

ProgrammerDialog::ProgrammerDialog(OperatorChoices& state, SerialService& serial,
                                   RememberedChoices& choices, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint),
      state_(state),
      serial_(serial),
      choices_(choices),
      handlers_(*this, [this] { onClosing(); }) {
    setObjectName("Form2");
    setWindowTitle("Программатор");
    setWindowIcon(ProgrammerIcon());
    setFont(DesignFont(11));
    setFixedSize(kDesignWidth, kDesignHeight);

    portCombo_ = new QComboBox(this);
    portCombo_->setObjectName("ComboBox1");
    portCombo_->setGeometry(88, 8, 73, 28);
    portCombo_->setFont(DesignFont(16));
    portCombo_->setToolTip("Выберите доступный COM-порт");

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("ProgressBar1");
    progressBar_->setGeometry(kMargin, 80, kDesignWidth - 2 * kMargin, 17);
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
    statusLabel_->setGeometry(kMargin, kStatusTop, kDesignWidth - 2 * kMargin, kStatusHeight);
    statusLabel_->setFont(DesignFont(13));
    statusLabel_->setToolTip("Текущий статус");

    speedCombo_ = new QComboBox(this);
    speedCombo_->setObjectName("ComboBox2");
    speedCombo_->setGeometry(168, 8, 81, 28);
    speedCombo_->setFont(DesignFont(16));
    for (const std::int32_t speed : kLineSpeeds) {
        speedCombo_->addItem(QString::number(speed));
    }
    speedCombo_->setCurrentIndex(0);
    speedCombo_->setToolTip("Выберите скорость обмена");
    speedCombo_->resize(std::max(81, ComboWidthFor(speedCombo_, Items(speedCombo_))), 28);
    speedCombo_->hide();

    // Beside the status: the figures of a write, or what to check when the
    // device is silent.
    detailsLabel_ = new QLabel(this);
    detailsLabel_->setObjectName("ProgressDetails");
    detailsLabel_->setFont(DesignFont(13));
    detailsLabel_->setWordWrap(true);
    detailsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    giveUpButton_ = new QPushButton("Прекратить", this);
    giveUpButton_->setObjectName("GiveUpButton");
    giveUpButton_->setFont(DesignFont(16));
    giveUpButton_->setToolTip("Прекратить запись: устройство не отвечает");
    giveUpButton_->setAutoDefault(false);
    giveUpButton_->hide();

    // On the bus, where the speed list would be: the address the blocks go to.
    busAddressLabel_ = new QLabel(this);
    busAddressLabel_->setObjectName("BusAddressLabel");
    busAddressLabel_->setFont(DesignFont(16));
    busAddressLabel_->setToolTip("Адрес устройства на шине RS-485");
    busAddressLabel_->hide();

    setTabOrder(portCombo_, writeButton_);
    setTabOrder(writeButton_, exitButton_);
    setTabOrder(exitButton_, speedCombo_);
    setTabOrder(speedCombo_, progressBar_);

    silenceEnded_.setSingleShot(true);
    silenceEnded_.setInterval(kSilenceOverMs);
    connect(&silenceEnded_, &QTimer::timeout, this, [this] {
        ShowStatus(runStatus_);
        ShowDetails(runDetails_);
        OfferGiveUp(false);
    });

    connect(portCombo_, &QComboBox::activated, this,
            [this] { handlers_.Run([this] { onPortChosen(); }); });
    connect(speedCombo_, &QComboBox::activated, this,
            [this] { handlers_.Run([this] { onSpeedChosen(); }); });
    connect(writeButton_, &QPushButton::clicked, this,
            [this] { handlers_.Press(ModalHandlers::kResultOk, [this] { onWrite(); }); });
    connect(exitButton_, &QPushButton::clicked, this,
            [this] { handlers_.Press(ModalHandlers::kResultCancel, [this] { onExit(); }); });
    // Giving up is "Выйти" during the run.
    connect(giveUpButton_, &QPushButton::clicked, this,
            [this] { handlers_.Press(ModalHandlers::kResultCancel, [this] { onExit(); }); });
}

QString ProgrammerDialog::SilenceText(std::uint32_t seconds, bool busMode, std::uint8_t busAddress,
                                      const std::string& waitingAt) {
    QString text = QString("Нет ответа от устройства %1 с").arg(seconds);
    if (busMode) {
        text += " (адрес " + QString::number(busAddress, 16).toUpper() + "h)";
    }
    if (!waitingAt.empty()) {
        text += ", " + QString::fromStdString(waitingAt);
    }
    return text;
}

QString ProgrammerDialog::ProgressText(const ProgressEstimate& estimate, std::uint64_t totalBytes,
                                       std::uint32_t resends) {
    const std::uint64_t written = std::min(estimate.Bytes(), totalBytes);
    QString text = QString("Блок %1 из %2, записано: %3")
                       .arg(estimate.LastBlock())
                       .arg(estimate.Blocks())
                       .arg(QString::fromStdString(CountText(written, kBytes)));
    QStringList pace;
    if (const auto rate = estimate.BytesPerSecond()) {
        pace << QString("%1 байт/с").arg(std::llround(*rate));
    }
    if (const auto left = estimate.SecondsLeft()) {
        pace << "осталось " + QString::fromStdString(gl7::DurationText(*left));
    }
    if (resends > 0) {
        pace << QString("повторов: %1").arg(resends);
    }
    if (!pace.isEmpty()) {
        text += "\n" + pace.join(", ");
    }
    return text;
}

int ProgrammerDialog::ShowModal() {
    // Sized for this opening's texts before it is placed and shown.
    setFixedSize(kDesignWidth, kDesignHeight);
    FitStatus(statusLabel_->text());
    ReserveDetails();
    if (parentWidget() != nullptr) {
        move(parentWidget()->geometry().center() - rect().center());
    }
    return handlers_.ShowModal([this] { onOpening(); });
}

void ProgrammerDialog::SetSpeedListVisible(bool visible) {
    speedCombo_->setVisible(visible);
}

void ProgrammerDialog::onOpening() {
    if (closePreview) {
        closePreview();
    }
    session_.reset();
    scanPort_.PortBaud = kStartBaud;
    writeButton_->setText("Записать");
    openingCaption_ = QString("Программатор") + (state_.BusMode ? " (RS485)" : " (ЛБ-5)");
    setWindowTitle(openingCaption_);
    portCombo_->setEnabled(true);
    portCombo_->clear();
    // For tests only: another speed than the start speed (see SetScanBaud).
    if (scanBaud_ != 0) {
        scanPort_.PortBaud = scanBaud_;
    }
    for (const ListedPort& port : PortsThatOpen(serial_, scanPort_.PortBaud)) {
        portCombo_->addItem(port.entry);
        portCombo_->setItemData(portCombo_->count() - 1, port.deviceFile, Qt::ToolTipRole);
    }
    portCombo_->setCurrentIndex(-1);
    const int portWidth = std::max(73, ComboWidthFor(portCombo_, Items(portCombo_)));
    portCombo_->resize(portWidth, portCombo_->height());
    speedCombo_->move(std::max(168, portCombo_->x() + portWidth + 7), speedCombo_->y());
    busAddressLabel_->setText("Адрес " + QString::number(state_.BusAddress, 16).toUpper() + "h");
    busAddressLabel_->setGeometry(speedCombo_->x(), 16, busAddressLabel_->sizeHint().width() + 2,
                                  20);
    busAddressLabel_->setVisible(state_.BusMode);

    giveUpButton_->hide();
    runDetails_.clear();
    detailsLabel_->clear();
    // Room from the start for the longest texts this opening may show, so
    // the window does not jump while a run goes on.
    QStringList longest{
        SilenceText(999, state_.BusMode, state_.BusAddress, WaitingAtBlockText(2047, 2048, 100))};
    if (state_.TotalLength > state_.Capacity) {
        longest << kCutShortText;
    }
    FitStatus("Выберите COM-порт", longest);
    ReserveDetails();
    statusLabel_->setText("Выберите COM-порт");
    SetProgressPosition(0);
    progressBar_->setToolTip(QString("Выполнено %1 %").arg(progressBar_->value()));
    speedCombo_->setEnabled(true);
    ShowSpeedInForce();

    // The port used last, when it is there again, is chosen as the operator
    // would choose it.
    const int last = portCombo_->findText(choices_.Port());
    if (last >= 0) {
        portCombo_->setCurrentIndex(last);
        onPortChosen();
    }
    writeButton_->setFocus();
}

void ProgrammerDialog::onPortChosen() {
    const std::string device =
        std::string(kDevicePathPrefix) + portCombo_->currentText().toStdString();
    setWindowTitle(openingCaption_ + " " + QString::fromStdString(device));
    ShowStatus("Подключите ГЛ-7М..");
    choices_.SetPort(portCombo_->currentText());
}

void ProgrammerDialog::onSpeedChosen() {
    state_.RequestedBaud = speedCombo_->currentText().toInt();
    // Chosen while the run waits for the controller: this run asks for it.
    if (runInProgress_ && session_) {
        session_->State().RequestedBaud = state_.RequestedBaud;
    }
    choices_.SetSpeed(state_.RequestedBaud);
}

void ProgrammerDialog::onWrite() {
    if (runInProgress_) {
        return;
    }
    const QString entry = portCombo_->currentIndex() < 0 ? QString() : portCombo_->currentText();
    if (entry.trimmed().isEmpty()) {
        ShowStatus("Сначала выберите COM-порт...");
        handlers_.SetResult(0);
        return;
    }
    runInProgress_ = true;
    // The run holds the port it opened: another choice now would only
    // mislead (the caption would name a port that is not being written),
    // and another write could only wait for it.
    portCombo_->setEnabled(false);
    writeButton_->setEnabled(false);
    blocksConfirmed_ = 0;
    blocks_ = 0;
    percent_ = 0;
    runClock_.start();
    recorder_.Start(state_, entry);
    session_ = std::make_unique<WriteSession>(state_, serial_, *this);
    const RunOutcome outcome = session_->Write(entry.toStdString());
    // A speed the device refused is set back for the next write too.
    state_.RequestedBaud = session_->State().RequestedBaud;
    runInProgress_ = false;
    portCombo_->setEnabled(true);
    writeButton_->setEnabled(true);
    silenceEnded_.stop();
    OfferGiveUp(false);
    const std::optional<std::string> failure = FailureText(outcome);
    recorder_.Finish(outcome, failure);
    if (failure) {
        throw GeneralError(*failure);
    }
}

void ProgrammerDialog::onExit() {
    if (!session_ || !session_->Running()) {
        RequestClose();
    }
    if (session_) {
        session_->Cancel();
    }
}

void ProgrammerDialog::onClosing() {
    if (session_) {
        session_->Cancel();
        session_->State().Busy = false;
    }
    serial_.Sleep(500);
    if (session_) {
        session_->ClosePort();
    }
    choices_.SetSpeed(state_.RequestedBaud);
    if (openPreview) {
        openPreview();
    }
}

void ProgrammerDialog::closeEvent(QCloseEvent* event) {
    // A close request on the modal dialog only marks it; during a run the
    // title bar's close button is "Выйти", as the operator expects of it.
    event->ignore();
    if (runInProgress_) {
        handlers_.Press(ModalHandlers::kResultCancel, [this] { onExit(); });
        return;
    }
    handlers_.CloseWhenIdle();
}

void ProgrammerDialog::reject() {
    // Esc is "Выйти".
    handlers_.Press(ModalHandlers::kResultCancel, [this] { onExit(); });
}

void ProgrammerDialog::FitStatus(const QString& text, const QStringList& alsoFit) {
    const QFontMetrics metrics(statusLabel_->font());
    int widest = 0;
    QStringList lines = alsoFit;
    lines << text;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // A pixel or two of slack: a label cuts its last glyph when the advance
    // is exactly its width and the glyph overhangs.
    const int labelWidth = widest + 4;
    int width = std::max({this->width(), labelWidth + 2 * kMargin, kDesignWidth});
    if (speedCombo_->isVisibleTo(this)) {
        width = std::max(width, speedCombo_->geometry().right() + 1 + kMargin + 2);
    }
    if (busAddressLabel_->isVisibleTo(this)) {
        width = std::max(width, busAddressLabel_->geometry().right() + 1 + kMargin);
    }
    const int labelHeight = std::max(kStatusHeight, metrics.height());
    statusLabel_->setGeometry(kMargin, kStatusTop, width - 2 * kMargin, labelHeight);
    if (width != this->width()) {
        setFixedWidth(width);
    }
    progressBar_->resize(width - 2 * kMargin, progressBar_->height());
    LayOutDetails();
}

void ProgrammerDialog::ReserveDetails() {
    const int full = width() - 2 * kMargin;
    const int besideButton = full - kButtonWidth - kMargin;
    const QFontMetrics metrics(detailsLabel_->font());
    const auto height = [&metrics](int width, const QString& text) {
        return metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
    };
    // The widest figures a write can show, and the hint with the longest port name.
    const QString figures =
        "Блок 2048 из 2048, записано: 262144 байта\n9999999 байт/с, осталось 59 мин 59 с, "
        "повторов: 99999";
    const QString hint =
        QString::fromStdString(WhatToCheckText("COM255", state_.BusMode, state_.BusAddress));
    detailsHeight_ = std::max(height(full, figures), height(besideButton, hint));
    LayOutDetails();
}

void ProgrammerDialog::LayOutDetails() {
    const int top = statusLabel_->geometry().bottom() + 1 + 2;
    const int full = width() - 2 * kMargin;
    const bool button = giveUpButton_->isVisibleTo(this);
    detailsLabel_->setGeometry(kMargin, top, button ? full - kButtonWidth - kMargin : full,
                               detailsHeight_);
    giveUpButton_->setGeometry(width() - kMargin - kButtonWidth, top, kButtonWidth, kButtonHeight);
    const int bottom = top + std::max(detailsHeight_, kButtonHeight) + kMargin;
    const int height = std::max(kDesignHeight, bottom);
    if (height != this->height()) {
        setFixedHeight(height);
    }
}

void ProgrammerDialog::ShowDetails(const QString& text) {
    detailsLabel_->setText(text);
}

void ProgrammerDialog::OfferGiveUp(bool offered) {
    if (giveUpButton_->isVisibleTo(this) != offered) {
        giveUpButton_->setVisible(offered);
        LayOutDetails();
    }
}

void ProgrammerDialog::ShowStatus(const QString& text) {
    FitStatus(text);
    statusLabel_->setText(text);
}

void ProgrammerDialog::ShowSpeedInForce() {
    // During a run its own speeds: a refused speed has set its request back.
    const SessionState* run = runInProgress_ && session_ ? &session_->State() : nullptr;
    const std::int32_t baud = run == nullptr              ? state_.RequestedBaud
                              : !speedCombo_->isEnabled() ? run->PortBaud
                                                          : run->RequestedBaud;
    const int index = speedCombo_->findText(QString::number(baud));
    if (index >= 0) {
        speedCombo_->setCurrentIndex(index);
    }
}

void ProgrammerDialog::StatusChanged(const RunStatus& status) {
    runStatus_ = QString::fromStdString(status.text);
    if (!runClock_.isValid()) {
        runClock_.start();
    }
    const double now = static_cast<double>(runClock_.elapsed()) / 1000.0;
    if (status.step == RunStep::WritingStarted) {
        estimate_.Start(now);
    } else if (status.step == RunStep::BlockWritten) {
        estimate_.Block(status.block, status.blocks, now);
        blocksConfirmed_ = status.block;
        blocks_ = status.blocks;
        percent_ = status.percent;
        if (!detailsShown_.isValid() || detailsShown_.elapsed() >= kDetailsEveryMs ||
            status.block == status.blocks || status.block == 1) {
            const std::uint64_t total =
                std::min<std::uint64_t>(state_.TotalLength, std::uint64_t{status.blocks} * 128);
            runDetails_ = ProgressText(estimate_, total, status.resends);
            detailsShown_.start();
        }
    }
    silenceEnded_.stop();
    OfferGiveUp(false);
    ShowStatus(runStatus_);
    ShowDetails(runDetails_);
    ShowSpeedInForce();
}

void ProgrammerDialog::DeviceSilent(std::uint32_t seconds) {
    if (seconds < kFirstSilentSecondShown) {
        return;
    }
    ShowStatus(SilenceText(seconds, state_.BusMode, state_.BusAddress,
                           WaitingAtBlockText(blocksConfirmed_, blocks_, percent_)));
    ShowDetails(QString::fromStdString(WhatToCheckText(portCombo_->currentText().toStdString(),
                                                       state_.BusMode, state_.BusAddress)));
    // As long as gl7tool waits by default: past that, counting on is no help.
    OfferGiveUp(seconds >= kGiveUpOfferSeconds);
    silenceEnded_.start();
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
    ShowSpeedInForce();
}

void ProgrammerDialog::RunFinished(const RunOutcome&) {
    RequestClose();
}

void ProgrammerDialog::RequestClose() {
    handlers_.SetResult(ModalHandlers::kResultCancel);
}

void ProgrammerDialog::ReopenPreview() {
    if (openPreview) {
        openPreview();
    }
}

void ProgrammerDialog::ShowMessage(const std::string& text, const std::string& caption) {
    // A refused speed has set the requested one back: the list says so
    // while the box is up.
    ShowSpeedInForce();
    ShowNotice(QString::fromStdString(caption), QString::fromStdString(text));
}

void ProgrammerDialog::DispatchEvents() {
    QApplication::processEvents();
}

}  // namespace gl7::ui
