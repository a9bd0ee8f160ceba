/*
 * The program's main window. It lays out a fixed design area of absolutely placed controls (chip
 * options, bus address list, file labels, preview player) above a waveform, a flash map, a fit
 * warning and an outcome banner. A chosen or dropped file goes through CheckSoundFile on the
 * shared state; once it is accepted, its size, rate and length are kept, and the labels and
 * pictures are filled from them. FitTexts re-sizes the area and the window after every text
 * change. The write commands check the file and its length first, then open the programmer or
 * several-devices window, and RecordRun shows how a run ended and appends it to the history.
 */
#include "gui/MainWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/FlashFit.h"
#include "core/StartupChoices.h"
#include "core/WriteChecks.h"
#include "gui/AboutBox.h"
#include "gui/ErrorReport.h"
#include "gui/Fonts.h"
#include "gui/HistoryView.h"
#include "gui/MessageView.h"
#include "gui/PrepareMessage.h"
#include "gui/ProgrammerDialog.h"
#include "gui/RememberedChoices.h"
#include "gui/RunHistory.h"
#include "gui/RunRecord.h"
#include "gui/SeveralDevicesWindow.h"
#include "gui/SoundPreview.h"
#include "gui/Utf8Text.h"
#include "sound/CheckSoundFile.h"

namespace gl7::ui {
namespace {

// The designed client area, kept as the smallest size.
constexpr int kClientWidth = 392;
constexpr int kClientHeight = 161;
constexpr int kMargin = 8;
// Left edge of the file name and size labels; ShowFileName measures the room for the name from
// here to the client's right margin.
constexpr int kFileColumn = 191;

// Places a label at a fixed position in design pixels and sizes it to its text; FitTexts sizes the
// changing ones again after each new text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The one local file being dragged, if that is what it is.
std::optional<QString> DraggedFile(const QMimeData* mime) {
    // Anything but exactly one URL naming a local file is refused, so a drag of two files or of a
    // web link is not taken by dragEnterEvent or dropEvent.
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1 ||
        !mime->urls().front().isLocalFile()) {
        return std::nullopt;
    }
    return mime->urls().front().toLocalFile();
}

}  // namespace

// The start defaults are applied only after every control exists, and RestoreChoices comes after
// them, so remembered values override the defaults; the chip option itself is marked in showEvent,
// not here.
MainWindow::MainWindow(SharedState& state, RememberedChoices& choices, RunHistory& history,
                       QWidget* parent)
    : QMainWindow(parent), state_(state), choices_(choices), history_(history) {
    setObjectName("Form1");
    setWindowTitle(kProgramCaption);
    // The menus get 11 pixels; the client area gets 13, the most DesignFont allows when it falls
    // back from MS Sans Serif, so both fonts keep their size.
    setFont(DesignFont(11));
    setAcceptDrops(true);

    // The designed client area, and under it the chosen message and where
    // it lies in the flash.
    auto* central = new QWidget(this);
    client_ = new QWidget(central);
    client_->setObjectName("ClientArea");
    // The design size is only the start: FitTexts grows this area to fit longer texts and never
    // shrinks it below 392 by 161.
    client_->setFixedSize(kClientWidth, kClientHeight);
    client_->setFont(DesignFont(13));
    waveform_ = new WaveformView(central);
    flashMap_ = new FlashMapView(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, kMargin);
    column->setSpacing(4);
    column->addWidget(client_);
    auto* pictures = new QVBoxLayout;
    pictures->setContentsMargins(kMargin, 0, kMargin, 0);
    pictures->setSpacing(4);
    pictures->addWidget(waveform_);
    pictures->addWidget(flashMap_);
    column->addLayout(pictures);
    fitWarning_ = new QLabel(central);
    fitWarning_->setObjectName("FitWarning");
    fitWarning_->setWordWrap(true);
    {
        QPalette palette = fitWarning_->palette();
        palette.setColor(QPalette::WindowText, QColor(0xb0, 0x1e, 0x1e));
        fitWarning_->setPalette(palette);
    }
    fitWarning_->hide();
    column->addWidget(fitWarning_, 0, Qt::AlignHCenter);
    BuildOutcomeBanner(central);
    column->addWidget(outcomeBanner_, 0, Qt::AlignHCenter);
    setCentralWidget(central);

    startCaptionLabel_ = MakeLabel(client_, "Label1", "Запись в ГЛ-7, начиная:", 16, 8);
    BuildChipOptions(client_);

    busCaptionLabel_ = MakeLabel(client_, "Label2", "Адрес на шине:", 256, 8);
    busAddressCombo_ = new QComboBox(client_);
    busAddressCombo_->setObjectName("ComboBox1");
    busAddressCombo_->setGeometry(257, 27, 97, 24);
    busAddressCombo_->addItems({"E8h (N1)", "E9h (N2)"});
    // activated fires only for the operator's choice, not for setCurrentIndex, so the constructor
    // and RestoreChoices do not save the choice again.
    connect(busAddressCombo_, &QComboBox::activated, this, [this](int index) {
        Guarded([&] {
            ChooseBusAddress(state_, index);
            choices_.SetBusAddressIndex(index);
        });
    });

    fileNameLabel_ = MakeLabel(client_, "Label3", "   ", kFileColumn, 63);
    fileSizeLabel_ = MakeLabel(client_, "Label4", "   ", kFileColumn, 82);
    // The duration and rate go beside the size: under it is the chips text,
    // and under that the disabled last option reaches into the column.
    durationLabel_ = MakeLabel(client_, "DurationLabel", "", kFileColumn, 82);
    chipCountLabel_ = MakeLabel(client_, "Label5", "   ", 194, 101);

    preview_ = new SoundPreview(client_);
    preview_->setObjectName("MediaPlayer1");
    preview_->setGeometry(297, 128, 57, 25);
    // Whichever preview button is pressed, the handler only rewinds; when playing ends, the
    // preview is closed and opened again on the same file.
    preview_->onClick = [this](SoundPreview::Button) { onPreviewButton(); };
    preview_->onNotify = [this] { onPreviewEnded(); };

    // Tab runs through the four chip options, the disabled last option, the address list, then the
    // preview's play button.
    setTabOrder(chipRadios_[0], chipRadios_[1]);
    setTabOrder(chipRadios_[1], chipRadios_[2]);
    setTabOrder(chipRadios_[2], chipRadios_[3]);
    setTabOrder(chipRadios_[3], afterLastFileRadio_);
    setTabOrder(afterLastFileRadio_, busAddressCombo_);
    setTabOrder(busAddressCombo_, preview_->PlayButton());

    BuildMenu();

    // onChooseFile asks chooseFile_ for the path; it is the open dialog here, and std::nullopt
    // means the operator cancelled.
    chooseFile_ = [this] { return ShowOpenDialog(); };
    // With SetFixedSize, the window's size follows its contents' size hint, so each resize
    // FitTexts makes to the client area or the banner resizes the window.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The start defaults: the list's first entry and its value, the start
    // speeds; then what the operator chose the last time.
    busAddressCombo_->setCurrentIndex(0);
    ApplyStartDefaults(state_);
    RestoreChoices();
    FitTexts();
}

// An icon beside wrapping, selectable text in a framed, filled panel; it stays hidden until
// ShowOutcome gives it its colours and text.
void MainWindow::BuildOutcomeBanner(QWidget* parent) {
    outcomeBanner_ = new QFrame(parent);
    outcomeBanner_->setObjectName("OutcomeBanner");
    outcomeBanner_->setFrameShape(QFrame::StyledPanel);
    outcomeBanner_->setAutoFillBackground(true);
    outcomeIcon_ = new QLabel(outcomeBanner_);
    outcomeIcon_->setObjectName("OutcomeIcon");
    outcomeIcon_->setAlignment(Qt::AlignTop);
    outcomeLabel_ = new QLabel(outcomeBanner_);
    outcomeLabel_->setObjectName("OutcomeLabel");
    outcomeLabel_->setWordWrap(true);
    outcomeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* row = new QHBoxLayout(outcomeBanner_);
    row->setContentsMargins(kMargin, kMargin / 2, kMargin, kMargin / 2);
    row->setSpacing(kMargin);
    row->addWidget(outcomeIcon_, 0, Qt::AlignTop);
    row->addWidget(outcomeLabel_, 1);
    outcomeBanner_->hide();
}

void MainWindow::ShowOutcome(RunResult result, const QString& text) {
    // Each ending has its own icon and colour, so it is told apart at a
    // glance; the words say the same for a screen reader.
    struct Look {
        QStyle::StandardPixmap icon;
        QColor background;
        QColor border;
    };
    const Look look = [result]() -> Look {
        switch (result) {
            case RunResult::Done:
                return {QStyle::SP_DialogApplyButton, QColor(0xdf, 0xf0, 0xd8),
                        QColor(0x3c, 0x76, 0x3d)};
            case RunResult::CutShort:
                return {QStyle::SP_MessageBoxWarning, QColor(0xfc, 0xf3, 0xcf),
                        QColor(0x8a, 0x6d, 0x3b)};
            case RunResult::Cancelled:
                return {QStyle::SP_MessageBoxInformation, QColor(0xe4, 0xea, 0xf2),
                        QColor(0x4a, 0x5d, 0x7e)};
            // Error leaves the switch for the red look below, which also covers any value not
            // listed.
            case RunResult::Error:
                break;
        }
        return {QStyle::SP_MessageBoxCritical, QColor(0xf2, 0xde, 0xde), QColor(0xa9, 0x44, 0x42)};
    }();
    QPalette palette = outcomeBanner_->palette();
    palette.setColor(QPalette::Window, look.background);
    palette.setColor(QPalette::WindowText, Qt::black);
    // Light, Dark and Mid all take the border colour, so the frame is drawn in the ending's colour
    // whichever of them the style uses.
    palette.setColor(QPalette::Light, look.border);
    palette.setColor(QPalette::Dark, look.border);
    palette.setColor(QPalette::Mid, look.border);
    outcomeBanner_->setPalette(palette);
    outcomeBanner_->setProperty("result", static_cast<int>(result));
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    outcomeIcon_->setPixmap(style()->standardIcon(look.icon).pixmap(iconSize, iconSize));
    outcomeLabel_->setText(text);
    outcomeBanner_->setAccessibleName(text);
    outcomeLabel_->setAccessibleName(text);
    outcomeBanner_->show();
    // The new text changes the height the banner needs, so the window is fitted again before the
    // alert is raised.
    FitTexts();
    // Read out at once, not only when the operator reaches it.
    QAccessibleEvent alert(outcomeBanner_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// Refits only when the banner was showing, so calling this with nothing shown leaves the layout
// alone.
void MainWindow::HideOutcome() {
    if (!outcomeBanner_->isHidden()) {
        outcomeBanner_->hide();
        FitTexts();
    }
}

// Each option keeps its design width in the designWidth property, which FitTexts uses as its least
// width. The fifth option is made disabled and has no handler of its own.
void MainWindow::BuildChipOptions(QWidget* client) {
    const struct {
        const char* name;
        const char* caption;
        int top;
        int width;
    } options[] = {
        {"RadioButton1", "Сначала (микросхема1)", 32, 185},
        {"RadioButton2", "В микросхему 2", 56, 169},
        {"RadioButton3", "В микросхему 3", 80, 169},
        {"RadioButton4", "В микросхему 4", 104, 169},
        {"RadioButton5", "Сразу за последним файлом", 128, 225},
    };
    auto* group = new QButtonGroup(this);
    QRadioButton* made[5];
    for (int i = 0; i < 5; ++i) {
        made[i] = new QRadioButton(options[i].caption, client);
        made[i]->setObjectName(options[i].name);
        made[i]->setGeometry(16, options[i].top, options[i].width, 17);
        made[i]->setProperty("designWidth", options[i].width);
        group->addButton(made[i]);
    }
    // The first four options are chips 1 to 4 by index (index = chip - 1); the fifth is held
    // apart.
    std::copy(made, made + 4, chipRadios_);
    afterLastFileRadio_ = made[4];
    afterLastFileRadio_->setEnabled(false);
    for (int chip = 1; chip <= kChipCount; ++chip) {
        // Runs only when the option becomes marked: a click on the marked
        // option changes nothing.
        connect(chipRadios_[chip - 1], &QRadioButton::toggled, this, [this, chip](bool marked) {
            if (marked) {
                Guarded([&] {
                    // ShowFlashSpan then reads the start address and capacity the new chip left in
                    // the shared state, so the map and the fit warning follow the choice at once.
                    ChooseChip(state_, chip);
                    choices_.SetChip(chip);
                    ShowFlashSpan();
                });
            }
        });
    }
}

// Every action made by add runs its handler inside Guarded, so an error thrown there ends that
// handler and is shown by the error report. A null menu puts the action straight on the menu bar,
// as with the exit command.
void MainWindow::BuildMenu() {
    fileMenu_ = menuBar()->addMenu("&Файл");
    fileMenu_->setObjectName("FileMenu");
    const auto add = [this](QMenu* menu, const char* name, const char* caption,
                            void (MainWindow::*handler)()) {
        QAction* action =
            menu != nullptr ? menu->addAction(caption) : menuBar()->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this,
                [this, handler] { Guarded([&] { (this->*handler)(); }); });
        return action;
    };
    chooseFileAction_ = add(fileMenu_, "N2", "&Выбрать файл...", &MainWindow::onChooseFile);
    chooseFileAction_->setShortcut(QKeySequence::Open);
    writeBusAction_ =
        add(fileMenu_, "N3", "Записать в &управляемом режиме (RS-485)", &MainWindow::onWriteBus);
    writeAutonomousAction_ =
        add(fileMenu_, "N4", "Записать в &автономном режиме", &MainWindow::onWriteAutonomous);
    // Latin letters: Qt matches them on a Cyrillic layout too, where the
    // menus' own letters (у, а) need the Russian layout.
    writeSeveralAction_ = add(fileMenu_, "WriteSeveralAction", "Запись на &несколько устройств...",
                              &MainWindow::onWriteSeveral);
    writeBusAction_->setShortcut(QKeySequence("Ctrl+R"));
    writeAutonomousAction_->setShortcut(QKeySequence("Ctrl+L"));
    fileMenu_->addSeparator();
    // ShowTrimmed comes after TakeFile, which has just loaded the prepared file's samples into the
    // waveform, so the trim marks land on the new picture.
    prepareMessage_ =
        PrepareMessage::AddToMenu(fileMenu_, state_, this, [this](const QString& path) {
            TakeFile(path);
            const PrepareMessage::Trimmed trimmed = prepareMessage_->LastTrimmed();
            waveform_->ShowTrimmed(trimmed.Lead, trimmed.Tail);
        });
    historyAction_ =
        add(fileMenu_, "HistoryAction", "&Журнал записей...", &MainWindow::onShowHistory);
    exitAction_ = add(nullptr, "N1", "В&ыход", &MainWindow::onExit);
    AddHelpMenu(menuBar(), this);
}

// Each remembered value is applied only if it is there; one that is absent keeps the start
// default. The chip is restored in showEvent instead.
void MainWindow::RestoreChoices() {
    if (const auto index = choices_.BusAddressIndex()) {
        busAddressCombo_->setCurrentIndex(*index);
        ChooseBusAddress(state_, *index);
    }
    if (const auto speed = choices_.Speed()) {
        state_.RequestedBaud = *speed;
    }
    if (const auto busMode = choices_.BusMode()) {
        // The write command used last stands out in the menu.
        fileMenu_->setDefaultAction(*busMode ? writeBusAction_ : writeAutonomousAction_);
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show centres the window and marks a chip; later shows leave its place and the
    // chosen chip as they are.
    if (!shownOnce_) {
        shownOnce_ = true;
        // Centred on the screen, and a chip in force as the window starts:
        // the one chosen last time, or chip 1.
        if (const QScreen* screen = this->screen()) {
            // rect() is in the window's own coordinates, so moving by the screen's centre minus
            // the window's centre puts the window's middle on the screen's middle.
            move(screen->availableGeometry().center() - rect().center());
        }
        QRadioButton* chip = chipRadios_[choices_.Chip().value_or(1) - 1];
        chip->setFocus();
        // setChecked fires toggled, because no option is marked yet, so ChooseChip runs and the
        // chip is saved; with none remembered, value_or(1) gives index 0, chip 1.
        chip->setChecked(true);
    }
}

// Starts in the remembered folder only while it is still a directory, and preselects the last path
// taken; returns std::nullopt when the dialog is cancelled or nothing is selected.
std::optional<QString> MainWindow::ShowOpenDialog() {
    QFileDialog dialog(nullptr);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({"Звуковые файлы (*.wav)", "Все файлы (*)"});
    const QString folder = choices_.Folder();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        dialog.setDirectory(folder);
    }
    if (!lastChosen_.isEmpty()) {
        dialog.selectFile(lastChosen_);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

// Takes a path as if it had been chosen, with any error shown by the standard error report.
void MainWindow::OpenFile(const QString& path) {
    Guarded([&] { TakeFile(path); });
}

// A cancelled dialog gives std::nullopt; TakeFile then only reopens the preview of the file
// already accepted, if there is one.
void MainWindow::onChooseFile() {
    TakeFile(chooseFile_());
}

// The folder is remembered before the check, so even a refused file sets the next dialog's folder.
// After a refusal the shared state holds no file name, so the preview is not reopened. The
// accepted file's size, rate and length are copied out of the shared state; the duration,
// waveform, flash map and fit warning all use these copies.
void MainWindow::TakeFile(const std::optional<QString>& path, bool dropped) {
    if (path) {
        lastChosen_ = *path;
        choices_.SetFolder(QFileInfo(*path).absolutePath());
        // Paths as the system writes them: the caption, the errors and the
        // history show what the operator knows (C:\Речь\1.wav on Windows).
        const SoundCheckResult result =
            CheckSoundFile(state_, QDir::toNativeSeparators(*path).toStdString());
        if (!result.Accepted()) {
            const QString refusal = FromUtf8(RefusalText(*result.Refusal));
            // Only a dropped file is offered for preparing; when OfferToPrepare returns true, the
            // refusal notice is not shown.
            if (dropped && prepareMessage_->OfferToPrepare(*path, refusal)) {
                return;
            }
            ShowNotice(FromUtf8(kRefusalCaption), refusal);
            return;
        }
        HideOutcome();
        acceptedDataSize_ = state_.DataSize;
        acceptedSampleRate_ = state_.SampleRate;
        setWindowTitle(QString::fromStdString(state_.SoundFileName));
        fileName_ = QString::fromStdString(result.Texts.Name);
        fileSizeLabel_->setText(QString::fromStdString(result.Texts.Size));
        // One byte per sample, so size over rate is seconds: 88200 data bytes at 22050 Hz pass 4.0
        // to SecondsText.
        durationLabel_->setText(
            QString("%1 с, %2 Гц")
                .arg(QString::fromStdString(
                         SecondsText(static_cast<double>(acceptedDataSize_) / acceptedSampleRate_)),
                     QString::number(acceptedSampleRate_)));
        chipCountLabel_->setText(QString::fromStdString(result.Texts.Chips));
        acceptedLength_ = state_.TotalLength;
        // No more bytes are read for the picture than the flash holds: min(data size, kFlashSize).
        waveform_->SetSamples(ReadMessageSamples(*path, std::min(acceptedDataSize_, kFlashSize)),
                              acceptedSampleRate_);
        ShowFlashSpan();
        FitTexts();
    }
    // With no file accepted there is nothing to open: no error for a cancel.
    if (!state_.SoundFileName.empty()) {
        OpenPreview();
    }
}

// A drag not accepted here gets no dropEvent, and the system shows that it cannot be dropped.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (DraggedFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> file = DraggedFile(event->mimeData());
    if (!file) {
        return;
    }
    // The path is copied into the queued lambda because the event and its MIME data are gone by
    // the time it runs.
    event->acceptProposedAction();
    // The drop returns to the dragging program at once; the check and its
    // boxes come after, from the event loop.
    QMetaObject::invokeMethod(
        this, [this, path = *file] { Guarded([&] { TakeFile(path, true); }); },
        Qt::QueuedConnection);
}

// Grows the options and labels to their texts, then makes the client area hold every direct child
// plus a margin, never below the design size. The file name label is left out of that measure and
// is shortened to the room that is left instead, so a long name cannot widen the window. For
// example, a child whose right() is 400 makes right 400 + 1 + 8 = 409 instead of 392.
void MainWindow::FitTexts() {
    int right = kClientWidth;
    int bottom = kClientHeight;
    for (QRadioButton* option : client_->findChildren<QRadioButton*>()) {
        const int design = option->property("designWidth").toInt();
        // An option grows past its design width when its text needs more, and never shrinks below
        // it.
        option->resize(std::max(design, option->sizeHint().width()), option->height());
    }
    for (QLabel* label :
         {startCaptionLabel_, busCaptionLabel_, fileSizeLabel_, durationLabel_, chipCountLabel_}) {
        label->adjustSize();
    }
    // The duration sits two margins right of the size on the same row, so it moves whenever the
    // size text changes width.
    durationLabel_->move(fileSizeLabel_->geometry().right() + 1 + 2 * kMargin, fileSizeLabel_->y());
    for (QWidget* child : client_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != fileNameLabel_) {
            right = std::max(right, child->geometry().right() + 1 + kMargin);
            bottom = std::max(bottom, child->geometry().bottom() + 1 + kMargin);
        }
    }
    client_->setFixedSize(right, bottom);
    // ShowFileName reads client_->width(), so it must come after the client area has its new size.
    ShowFileName();

    // The outcome wraps within the window's width, beside its icon.
    const int bannerWidth = right - 2 * kMargin;
    outcomeBanner_->setFixedWidth(bannerWidth);
    const QMargins margins = outcomeBanner_->layout()->contentsMargins();
    const int frame = 2 * outcomeBanner_->frameWidth();
    // Example: right 392 gives a banner 376 wide; with a 1-pixel frame, 8-pixel margins and
    // spacing and a 16-pixel icon, the text gets 376 - 2 - 16 - 8 - 16 = 334.
    const int textWidth = bannerWidth - frame - margins.left() - margins.right() -
                          outcomeBanner_->layout()->spacing() -
                          style()->pixelMetric(QStyle::PM_SmallIconSize);
    outcomeLabel_->setFixedWidth(textWidth);
    fitWarning_->setFixedWidth(bannerWidth);
    // heightForWidth gives -1 for a widget with no height-for-width; the max keeps the height at
    // 0.
    fitWarning_->setFixedHeight(std::max(0, fitWarning_->heightForWidth(bannerWidth)));
    // The window takes its new size now, not after the next pass of events:
    // what is asked of it next (a picture, a test) sees it whole.
    centralWidget()->layout()->activate();
    layout()->activate();
    // Set after the layouts have been activated; at least one line high, so an empty text still
    // keeps its row.
    outcomeLabel_->setFixedHeight(
        std::max(outcomeLabel_->fontMetrics().height(), outcomeLabel_->heightForWidth(textWidth)));
}

// With no file the span length is 0. The warning shows only when the accepted length is above the
// capacity in the shared state; a length equal to it fits.
void MainWindow::ShowFlashSpan() {
    flashMap_->SetSpan(state_.StartAddress, state_.SoundFileName.empty() ? 0 : acceptedLength_);
    // Told as soon as the file or the chip makes it so, not only when a
    // write is asked for.
    const bool tooLong = !state_.SoundFileName.empty() && acceptedLength_ > state_.Capacity;
    if (tooLong) {
        const FlashFit fit = FitInFlash(acceptedLength_, acceptedDataSize_, acceptedSampleRate_,
                                        state_.StartAddress);
        fitWarning_->setText(QString::fromStdString(FlashFitText(fit, state_.StartAddress)));
    }
    fitWarning_->setVisible(tooLong);
    FitTexts();
}

void MainWindow::ShowFileName() {
    // A long name is shortened in the middle, where names differ least;
    // the whole name is then in the tooltip.
    const int width = client_->width() - kFileColumn - kMargin;
    // Before any file is accepted, the placeholder text stays. Example: a client width of 392
    // gives 392 - 191 - 8 = 193 of room, and the name is elided to 191.
    if (fileName_.isEmpty()) {
        return;
    }
    const QString shown =
        fileNameLabel_->fontMetrics().elidedText(fileName_, Qt::ElideMiddle, width - 2);
    fileNameLabel_->setText(shown);
    // The tooltip carries the whole name only when the shown name was shortened.
    fileNameLabel_->setToolTip(shown == fileName_ ? QString() : fileName_);
    fileNameLabel_->adjustSize();
}

bool MainWindow::ConfirmLength() {
    QMessageBox question(QMessageBox::Question, kProgramCaption,
                         QString::fromStdString(LengthQuestion(state_)), QMessageBox::NoButton);
    question.setObjectName("lengthQuestion");
    const FlashFit fit =
        FitInFlash(state_.TotalLength, acceptedDataSize_, acceptedSampleRate_, state_.StartAddress);
    question.setInformativeText(QString::fromStdString(FlashFitText(fit, state_.StartAddress)));
    // The buttons say what they do. Writing cuts the message at the end of
    // the flash: Enter and Esc must not do that by mistake. The seconds are
    // rounded down, as in the text above them.
    QPushButton* write = question.addButton(
        QString("Записать первые %1 с")
            .arg(QString::fromStdString(SecondsText(std::floor(fit.secondsThatFit * 100) / 100))),
        QMessageBox::AcceptRole);
    write->setObjectName("WriteFirstPart");
    QPushButton* cancel = question.addButton("Отмена", QMessageBox::RejectRole);
    cancel->setObjectName("CancelWrite");
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    question.exec();
    return question.clickedButton() == write;
}

// With no file, a notice and false. A length above the capacity needs the operator's consent; an
// equal one is written without asking.
bool MainWindow::ReadyToWrite() {
    if (state_.SoundFileName.empty()) {
        ShowNotice(kNoFileCaption, kNoFileText);
        return false;
    }
    return state_.TotalLength <= state_.Capacity || ConfirmLength();
}

// The mode is saved and made the menu's default before the programmer window opens, so it is kept
// even if the run is then cancelled. The speed list is shown only for the autonomous mode.
void MainWindow::WriteCommand(bool busMode) {
    if (!ReadyToWrite()) {
        return;
    }
    choices_.SetBusMode(busMode);
    fileMenu_->setDefaultAction(busMode ? writeBusAction_ : writeAutonomousAction_);
    programmer_->SetSpeedListVisible(!busMode);
    state_.WriteMode = true;
    state_.BusMode = busMode;
    HideOutcome();
    programmer_->ShowModal();
    QApplication::processEvents();
}

// The banner is shown before the history is written; a failed append gets its own error report and
// leaves the banner in place.
void MainWindow::RecordRun(const RunRecord& record) {
    ShowOutcome(record.outcome.result, OutcomeText(record));
    try {
        history_.Append(HistoryLine(record));
    } catch (const std::exception& error) {
        ShowErrorReport(QString::fromStdString(error.what()));
    }
}

void MainWindow::onWriteBus() {
    WriteCommand(true);
}

void MainWindow::onWriteAutonomous() {
    WriteCommand(false);
}

// Uses the mode last saved, or, with none saved, the shared state's current BusMode; unlike
// WriteCommand, it saves no mode.
void MainWindow::onWriteSeveral() {
    if (!ReadyToWrite()) {
        return;
    }
    HideOutcome();
    // In the write mode used last.
    several_->ShowModal(choices_.BusMode().value_or(state_.BusMode));
    QApplication::processEvents();
}

void MainWindow::onShowHistory() {
    ShowHistory(history_, this);
}

void MainWindow::onExit() {
    close();
}

void MainWindow::onPreviewButton() {
    preview_->Rewind();
}

void MainWindow::onPreviewEnded() {
    preview_->Close();
    preview_->Open();
}

// Points the preview at the shared state's file name, the one the last accepted check left there,
// and opens it.
void MainWindow::OpenPreview() {
    preview_->SetFileName(QString::fromStdString(state_.SoundFileName));
    preview_->Open();
}

}  // namespace gl7::ui
