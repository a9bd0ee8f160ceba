/*
 * Builds the programmer dialog's controls at fixed positions and runs it modally on a nested
 * QEventLoop of its own. Every control signal goes through RunHandler, which counts how deeply
 * handlers are nested and, once the outermost one returns, lets FinishIfMarked close the dialog if
 * a nonzero modal result has been set. Button presses set that result before their handler runs,
 * and closeEvent, reject and RequestClose set it too. Closing runs FormClose, hides the window,
 * quits the loop and lets ShowModal return the result. The RunObserver callbacks feed the status
 * label and progress bar from the run started inside Button1Click.
 */
#include "gui/TForm2.h"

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
#include "serial/PortNames.h"
#include "gui/ErrorReport.h"
#include "gui/Fonts.h"

namespace gl7::ui {
namespace {

// Zero means the dialog stays open, so only these nonzero results end ShowModal.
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
    // Four pins above and four below the body, at x = 8, 12, 16 and 20.
    for (int x = 8; x <= 22; x += 4) {
        p.drawLine(x, 4, x, 8);
        p.drawLine(x, 24, x, 28);
    }
    p.setPen(QColor(255, 255, 0));
    // Qt arc angles are in sixteenths of a degree: each arc starts at -60° and spans 120°, so both
    // open to the right of the body.
    p.drawArc(10, 12, 8, 8, -60 * 16, 120 * 16);
    p.drawArc(8, 10, 12, 12, -60 * 16, 120 * 16);
    return QIcon(pixmap);
}

}  // namespace

// runs_ gets this dialog as its RunObserver, so the run's status and progress arrive at the
// callbacks below.
TForm2::TForm2(SharedState& state, SerialService& serial, QWidget* parent)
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

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(88, 8, 73, 28);
    ComboBox1->setFont(DesignFont(16));
    ComboBox1->setToolTip("Выберите доступный COM-порт");

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(8, 80, 241, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setToolTip("Процент выполнения");
    // Drawn the same in every style: some draw a 17-pixel bar's chunk as a line.
    ProgressBar1->setStyleSheet("QProgressBar { border: 1px solid #8c8c8c; background: white; }"
                                "QProgressBar::chunk { background: #2f6fd0; }");

    Label1 = new QLabel("COM-порт", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 16, 77, 20);
    Label1->setFont(DesignFont(16));

    Button1 = new QPushButton("Начать", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(16, 48, 97, 25);
    Button1->setFont(DesignFont(16));
    Button1->setToolTip("Нажмите для старта");
    Button1->setDefault(true);
    Button1->setAutoDefault(false);

    Button2 = new QPushButton("Выйти", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(136, 48, 97, 25);
    Button2->setFont(DesignFont(16));
    Button2->setToolTip("Нажмите для выхода");
    // Enter on the focused "Выйти" presses it; anywhere else Enter is "Записать".
    Button2->setAutoDefault(true);

    Label2 = new QLabel("Выберите COM-порт...", this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 96, 142, 16);
    Label2->setFont(DesignFont(13));
    Label2->setToolTip("Текущий статус");

    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setGeometry(168, 8, 81, 28);
    ComboBox2->setFont(DesignFont(16));
    ComboBox2->addItems({"10417", "14400", "19200", "38400", "62500", "125000", "250000", "500000"});
    ComboBox2->setCurrentIndex(0);
    ComboBox2->setToolTip("Выберите скорость обмена");
    // Hidden until SetSpeedListVisible(true). The first entry, 10417, is selected, and
    // ComboBox2Change stores the chosen text as RequestedBaud.
    ComboBox2->hide();

    setTabOrder(ComboBox1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, ComboBox2);
    setTabOrder(ComboBox2, ProgressBar1);

    // Each signal runs inside RunHandler, so a close marked during a handler takes effect only
    // after that handler returns.
    connect(ComboBox1, &QComboBox::activated, this, [this] { RunHandler([this] { ComboBox1Change(); }); });
    connect(ComboBox2, &QComboBox::activated, this, [this] { RunHandler([this] { ComboBox2Change(); }); });
    // Press leaves kResultOk standing, so a press that reaches StartRun and returns normally
    // closes the dialog. A press refused for lack of a port clears the result.
    connect(Button1, &QPushButton::clicked, this, [this] { Press(kResultOk, &TForm2::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { Press(kResultCancel, &TForm2::Button2Click); });
}

template <typename Handler>
void TForm2::RunHandler(Handler&& handler) {
    ++handlerDepth_;
    Guarded(handler);
    --handlerDepth_;
    // Only the outermost return can close. Handlers nested inside a run's event dispatching still
    // see handlerDepth_ above zero.
    FinishIfMarked();
}

void TForm2::Press(int modalResult, void (TForm2::*handler)()) {
    modalResult_ = modalResult;
    RunHandler([this, handler] { (this->*handler)(); });
}

void TForm2::FinishIfMarked() {
    // Clearing showing_ before FormClose makes any later call return here, so FormClose runs once
    // per showing.
    if (handlerDepth_ > 0 || modalResult_ == 0 || !showing_) {
        return;
    }
    showing_ = false;
    Guarded([this] { FormClose(); });
    hide();
    // loop_ is still null if this runs during ShowModal's opening events; ShowModal then sees
    // showing_ false and skips exec.
    if (loop_) {
        loop_->quit();
    }
}

int TForm2::ShowModal() {
    modalResult_ = 0;
    setWindowModality(Qt::ApplicationModal);
    if (parentWidget() != nullptr) {
        // Centres the dialog on the parent's geometry.
        move(parentWidget()->geometry().center() - rect().center());
    }
    show();
    showing_ = true;
    // The window appears, then the opening runs before any operator event.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // FormActivate counts as a handler, so nothing can finish the dialog while it runs.
    ++handlerDepth_;
    Guarded([this] { FormActivate(); });
    --handlerDepth_;
    // Any result set during the opening is dropped, so only events after it can close the dialog.
    modalResult_ = 0;
    loop_ = std::make_unique<QEventLoop>();
    // If a close already finished during the opening events, exec is skipped, because nothing
    // would quit that loop.
    if (showing_) {
        loop_->exec();
    }
    loop_.reset();
    return modalResult_;
}

void TForm2::SetSpeedListVisible(bool visible) { ComboBox2->setVisible(visible); }

void TForm2::FormActivate() {
    if (closePreview) {
        closePreview();
    }
    // Each opening starts from the same retry limit and speed, and from the start address.
    state_.RetryLimit = 10;
    state_.PortBaud = kStartBaud;
    state_.CurrentAddress = state_.StartAddress;
    Button1->setText("Записать");
    openingCaption_ = QString("Программатор") + (state_.BusMode ? " (RS485)" : " (ЛБ-5)");
    setWindowTitle(openingCaption_);
    ComboBox1->clear();
    for (const std::string& entry : runs_.Ports().ScanPorts()) {
        ComboBox1->addItem(QString::fromStdString(entry));
        // An entry without a device file gets an empty tooltip.
        const auto device = DeviceFileForPortName(entry);
        ComboBox1->setItemData(ComboBox1->count() - 1, QString::fromStdString(device.value_or("")),
                               Qt::ToolTipRole);
    }
    // No port is preselected, so Button1Click refuses until the operator picks one.
    ComboBox1->setCurrentIndex(-1);
    Label2->setText("Выберите COM-порт");
    SetProgressPosition(0);
    ProgressBar1->setToolTip(QString("Выполнено %1 %").arg(ProgressBar1->value()));
    ComboBox2->setEnabled(true);
}

void TForm2::ComboBox1Change() {
    // The Windows device prefix is added, so COM3 is stored and shown as \\.\COM3.
    state_.PortName = "\\\\.\\" + ComboBox1->currentText().toStdString();
    setWindowTitle(openingCaption_ + " " + QString::fromStdString(state_.PortName));
    Label2->setText("Подключите ГЛ-7М..");
}

void TForm2::ComboBox2Change() { state_.RequestedBaud = ComboBox2->currentText().toInt(); }

void TForm2::Button1Click() {
    // A press that arrives while the run dispatches events returns here without starting a second
    // run.
    if (runInProgress_) {
        return;
    }
    // Index -1, as FormActivate leaves it, counts as no port.
    const QString entry = ComboBox1->currentIndex() < 0 ? QString() : ComboBox1->currentText();
    if (entry.trimmed().isEmpty()) {
        Label2->setText("Сначала выберите COM-порт...");
        // Clears the result Press set, so this refused press keeps the dialog open.
        modalResult_ = 0;
        return;
    }
    runInProgress_ = true;
    // runInProgress_ is cleared on both paths; the exception is rethrown to RunHandler's error
    // report.
    try {
        runs_.StartRun(entry.toStdString());
    } catch (...) {
        runInProgress_ = false;
        throw;
    }
    runInProgress_ = false;
}

// Press has already set kResultCancel. During a run the dialog closes only when Button1Click's
// handler returns, and Busy is cleared in either case.
void TForm2::Button2Click() {
    if (!state_.Busy) {
        RequestClose();
    }
    state_.Busy = false;
}

// Busy is cleared first, then a 500 ms pause comes before the port closes and the preview reopens.
void TForm2::FormClose() {
    state_.Busy = false;
    serial_.Sleep(500);
    runs_.Ports().CloseCommPort();
    if (openPreview) {
        openPreview();
    }
}

void TForm2::closeEvent(QCloseEvent* event) {
    // A close request on the modal dialog only marks it.
    event->ignore();
    modalResult_ = kResultCancel;
    FinishIfMarked();
}

// Replaces QDialog's hiding on Esc with the same path as pressing "Выйти".
void TForm2::reject() {
    // Esc is "Выйти".
    Press(kResultCancel, &TForm2::Button2Click);
}

void TForm2::StatusChanged(const std::string& text) { Label2->setText(QString::fromStdString(text)); }

void TForm2::SetProgressPosition(int position) {
    // QProgressBar ignores values outside its range; the bar here clamps.
    ProgressBar1->setValue(std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum()));
    // setValue repaints at once, and that paint does not reach the screen
    // while a run holds the event loop nested; the next dispatch paints it.
    ProgressBar1->update();
}

// The block address is not shown; only the percentage moves the bar.
void TForm2::BlockWritten(std::uint32_t, int percent) {
    SetProgressPosition(percent);
    // The tooltip uses the clamped value the bar actually holds.
    ProgressBar1->setToolTip(QString("Выполнено %1 %").arg(ProgressBar1->value()));
}

// The bar returns to empty once every block is written.
void TForm2::AllBlocksWritten() { SetProgressPosition(0); }

void TForm2::SpeedListEnabled(bool enabled) { ComboBox2->setEnabled(enabled); }

// Only marks the close; it takes effect when Button1Click's handler returns.
void TForm2::RunFinished(const RunOutcome&) { RequestClose(); }

void TForm2::RequestClose() { modalResult_ = kResultCancel; }

void TForm2::ReopenPreview() {
    if (openPreview) {
        openPreview();
    }
}

void TForm2::ShowMessage(const std::string& text, const std::string& caption) {
    ShowNotice(QString::fromStdString(caption), QString::fromStdString(text));
}

// The run calls this to let events through; the nested handlers run from here.
void TForm2::DispatchEvents() { QApplication::processEvents(); }

}  // namespace gl7::ui
