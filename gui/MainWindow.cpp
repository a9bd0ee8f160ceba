#include "gui/MainWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "core/StartupChoices.h"
#include "gui/ErrorReport.h"
#include "gui/Fonts.h"
#include "gui/ProgrammerDialog.h"
#include "gui/SoundPreview.h"
#include "sound/CheckSoundFile.h"

namespace gl7::ui {
namespace {

constexpr int kClientWidth = 392;
constexpr int kClientHeight = 161;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

}  // namespace

MainWindow::MainWindow(SharedState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setFont(DesignFont(11));

    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidth, kClientHeight);
    client->setFont(DesignFont(13));
    setCentralWidget(client);

    startCaptionLabel_ = MakeLabel(client, "Label1", "Запись в ГЛ-7, начиная:", 16, 8);
    const struct {
        QRadioButton** field;
        const char* name;
        const char* caption;
        int top;
        int width;
    } radios[] = {
        {&chip1Radio_, "RadioButton1", "Сначала (микросхема1)", 32, 185},
        {&chip2Radio_, "RadioButton2", "В микросхему 2", 56, 169},
        {&chip3Radio_, "RadioButton3", "В микросхему 3", 80, 169},
        {&chip4Radio_, "RadioButton4", "В микросхему 4", 104, 169},
        {&afterLastFileRadio_, "RadioButton5", "Сразу за последним файлом", 128, 225},
    };
    auto* group = new QButtonGroup(this);
    for (const auto& r : radios) {
        *r.field = new QRadioButton(QString::fromUtf8(r.caption), client);
        (*r.field)->setObjectName(r.name);
        (*r.field)->setGeometry(16, r.top, r.width, 17);
        group->addButton(*r.field);
    }
    afterLastFileRadio_->setEnabled(false);
    int chip = 1;
    for (QRadioButton* radio : {chip1Radio_, chip2Radio_, chip3Radio_, chip4Radio_}) {
        // Runs only when the option becomes marked: a click on the marked
        // option changes nothing.
        connect(radio, &QRadioButton::toggled, this, [this, chip](bool marked) {
            if (marked) {
                Guarded([&] { ChooseChip(state_, chip); });
            }
        });
        ++chip;
    }

    busCaptionLabel_ = MakeLabel(client, "Label2", "Адрес на шине:", 256, 8);
    busAddressCombo_ = new QComboBox(client);
    busAddressCombo_->setObjectName("ComboBox1");
    busAddressCombo_->setGeometry(257, 27, 97, 24);
    busAddressCombo_->addItems({"E8h (N1)", "E9h (N2)"});
    connect(busAddressCombo_, &QComboBox::activated, this,
            [this](int index) { Guarded([&] { ChooseBusAddress(state_, index); }); });

    fileNameLabel_ = MakeLabel(client, "Label3", "   ", 191, 63);
    fileSizeLabel_ = MakeLabel(client, "Label4", "   ", 191, 82);
    chipCountLabel_ = MakeLabel(client, "Label5", "   ", 194, 101);

    preview_ = new SoundPreview(client);
    preview_->setObjectName("MediaPlayer1");
    preview_->setGeometry(297, 128, 57, 25);
    preview_->onClick = [this](SoundPreview::Button) { onPreviewButton(); };
    preview_->onNotify = [this] { onPreviewEnded(); };

    setTabOrder(chip1Radio_, chip2Radio_);
    setTabOrder(chip2Radio_, chip3Radio_);
    setTabOrder(chip3Radio_, chip4Radio_);
    setTabOrder(chip4Radio_, afterLastFileRadio_);
    setTabOrder(afterLastFileRadio_, busAddressCombo_);
    setTabOrder(busAddressCombo_, preview_->PlayButton());

    BuildMenu();
    chooseFile_ = [this] { return ShowOpenDialog(); };
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The start defaults: the list's first entry and its value, the start speeds.
    busAddressCombo_->setCurrentIndex(0);
    ApplyStartDefaults(state_);
}

void MainWindow::BuildMenu() {
    fileMenu_ = menuBar()->addMenu("Файл");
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
    chooseFileAction_ = add(fileMenu_, "N2", "Выбрать файл...", &MainWindow::onChooseFile);
    writeBusAction_ =
        add(fileMenu_, "N3", "Записать в управляемом режиме (RS-485)", &MainWindow::onWriteBus);
    writeAutonomousAction_ =
        add(fileMenu_, "N4", "Записать в автономном режиме", &MainWindow::onWriteAutonomous);
    exitAction_ = add(nullptr, "N1", "Выход", &MainWindow::onExit);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        // Centred on the screen, and chip 1 in force as the window starts.
        if (const QScreen* screen = this->screen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
        chip1Radio_->setFocus();
        chip1Radio_->setChecked(true);
    }
}

std::optional<QString> MainWindow::ShowOpenDialog() {
    QFileDialog dialog(nullptr);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!lastChosen_.isEmpty()) {
        dialog.selectFile(lastChosen_);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

void MainWindow::onChooseFile() {
    if (const std::optional<QString> chosen = chooseFile_()) {
        lastChosen_ = *chosen;
        const SoundCheckResult result = CheckSoundFile(state_, chosen->toStdString());
        if (!result.Accepted()) {
            ShowNotice(
                QString::fromUtf8(kRefusalCaption.data(), static_cast<int>(kRefusalCaption.size())),
                QString::fromUtf8(RefusalText(*result.Refusal).data(),
                                  static_cast<int>(RefusalText(*result.Refusal).size())));
            return;
        }
        setWindowTitle(QString::fromStdString(state_.SoundFileName));
        fileNameLabel_->setText(QString::fromStdString(result.Texts.Name));
        fileSizeLabel_->setText(QString::fromStdString(result.Texts.Size));
        chipCountLabel_->setText(QString::fromStdString(result.Texts.Chips));
        for (QLabel* label : {fileNameLabel_, fileSizeLabel_, chipCountLabel_}) {
            label->adjustSize();
        }
    }
    // With no file accepted there is nothing to open: no error for a cancel.
    if (!state_.SoundFileName.empty()) {
        OpenPreview();
    }
}

void MainWindow::WriteCommand(bool busMode) {
    if (state_.SoundFileName.empty()) {
        ShowNotice("Не выбран файл", "Звуковой файл не выбран или выбран неправильно.");
        return;
    }
    if (state_.TotalLength > state_.Capacity) {
        QMessageBox question(
            QMessageBox::Question, QString::fromUtf8(kAppTitle),
            QString(
                "Длина звукового файла (%1) превышает допустимую (%2) и не войдет в микросхемы.")
                .arg(state_.TotalLength)
                .arg(state_.Capacity),
            QMessageBox::Yes | QMessageBox::No);
        question.setObjectName("lengthQuestion");
        question.setDefaultButton(QMessageBox::Yes);
        if (question.exec() == QMessageBox::No) {
            return;
        }
    }
    programmer_->SetSpeedListVisible(!busMode);
    state_.WriteMode = true;
    state_.BusMode = busMode;
    programmer_->ShowModal();
    QApplication::processEvents();
}

void MainWindow::onWriteBus() {
    WriteCommand(true);
}

void MainWindow::onWriteAutonomous() {
    WriteCommand(false);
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

void MainWindow::OpenPreview() {
    preview_->SetFileName(QString::fromStdString(state_.SoundFileName));
    preview_->Open();
}

}  // namespace gl7::ui
