/*
 * The main window: it picks the chip to start writing from, a bus address and a sound file, and it
 * launches a write. The radio buttons and the combo box feed ChooseChip and ChooseBusAddress into
 * the shared state. The File menu actions run through Guarded: N2Click chooses and checks a file
 * and then opens the preview, N3Click and N4Click call WriteCommand in bus or autonomous mode,
 * which shows form2_ modally, and N1Click closes the window. The preview rewinds on every click
 * and reopens whenever a playback ends.
 */
#include "gui/TForm1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>

#include "core/StartupChoices.h"
#include "sound/CheckSoundFile.h"
#include "gui/ErrorReport.h"
#include "gui/Fonts.h"
#include "gui/SoundPreview.h"
#include "gui/TForm2.h"

namespace gl7::ui {
namespace {

// The client area's fixed size; every widget below is placed by absolute coordinates inside it.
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

TForm1::TForm1(SharedState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setFont(DesignFont(11));

    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidth, kClientHeight);
    client->setFont(DesignFont(13));
    setCentralWidget(client);

    Label1 = MakeLabel(client, "Label1", "Запись в ГЛ-7, начиная:", 16, 8);
    // Each entry stores the button it creates through `field` into the matching member.
    const struct {
        QRadioButton** field;
        const char* name;
        const char* caption;
        int top;
        int width;
    } radios[] = {
        {&RadioButton1, "RadioButton1", "Сначала (микросхема1)", 32, 185},
        {&RadioButton2, "RadioButton2", "В микросхему 2", 56, 169},
        {&RadioButton3, "RadioButton3", "В микросхему 3", 80, 169},
        {&RadioButton4, "RadioButton4", "В микросхему 4", 104, 169},
        {&RadioButton5, "RadioButton5", "Сразу за последним файлом", 128, 225},
    };
    auto* group = new QButtonGroup(this);
    for (const auto& r : radios) {
        *r.field = new QRadioButton(QString::fromUtf8(r.caption), client);
        (*r.field)->setObjectName(r.name);
        (*r.field)->setGeometry(16, r.top, r.width, 17);
        group->addButton(*r.field);
    }
    RadioButton5->setEnabled(false);
    // `chip` counts 1 to 4 in the order of the list, and each lambda keeps its own copy, so
    // RadioButton3 passes 3.
    int chip = 1;
    for (QRadioButton* radio : {RadioButton1, RadioButton2, RadioButton3, RadioButton4}) {
        // Runs only when the option becomes marked: a click on the marked
        // option changes nothing.
        connect(radio, &QRadioButton::toggled, this, [this, chip](bool marked) {
            if (marked) {
                Guarded([&] { ChooseChip(state_, chip); });
            }
        });
        ++chip;
    }

    Label2 = MakeLabel(client, "Label2", "Адрес на шине:", 256, 8);
    ComboBox1 = new QComboBox(client);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(257, 27, 97, 24);
    ComboBox1->addItems({"E8h (N1)", "E9h (N2)"});
    // activated fires only on a user's choice, not on the setCurrentIndex in FormCreate. The index
    // passes as it is: 0 for the first item, 1 for the second.
    connect(ComboBox1, &QComboBox::activated, this,
            [this](int index) { Guarded([&] { ChooseBusAddress(state_, index); }); });

    // Blank until N2Click accepts a file and fills them with its name, size and chips.
    Label3 = MakeLabel(client, "Label3", "   ", 191, 63);
    Label4 = MakeLabel(client, "Label4", "   ", 191, 82);
    Label5 = MakeLabel(client, "Label5", "   ", 194, 101);

    MediaPlayer1 = new SoundPreview(client);
    MediaPlayer1->setObjectName("MediaPlayer1");
    MediaPlayer1->setGeometry(297, 128, 57, 25);
    // Every click on Play or Stop rewinds first, before the button's own action. When nothing is
    // open, Rewind throws PlaybackError inside Press, and the button's action is skipped.
    MediaPlayer1->onClick = [this](SoundPreview::Button) { MediaPlayer1Click(); };
    MediaPlayer1->onNotify = [this] { MediaPlayer1Notify(); };

    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, RadioButton3);
    setTabOrder(RadioButton3, RadioButton4);
    setTabOrder(RadioButton4, RadioButton5);
    setTabOrder(RadioButton5, ComboBox1);
    setTabOrder(ComboBox1, MediaPlayer1->PlayButton());

    QMenu* file = menuBar()->addMenu("Файл");
    file->setObjectName("Afqk1");
    N2 = file->addAction("Выбрать файл...");
    N3 = file->addAction("Записать в управляемом режиме (RS-485)");
    N4 = file->addAction("Записать в автономном режиме");
    N1 = menuBar()->addAction("Выход");
    N1->setObjectName("N1");
    N2->setObjectName("N2");
    N3->setObjectName("N3");
    N4->setObjectName("N4");
    connect(N2, &QAction::triggered, this, [this] { Guarded([&] { N2Click(); }); });
    connect(N3, &QAction::triggered, this, [this] { Guarded([&] { N3Click(); }); });
    connect(N4, &QAction::triggered, this, [this] { Guarded([&] { N4Click(); }); });
    connect(N1, &QAction::triggered, this, [this] { Guarded([&] { N1Click(); }); });

    // A replaceable member; by default it shows the open-file dialog.
    chooseFile = [this] { return ShowOpenDialog(); };
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Runs last, once every widget it touches exists.
    FormCreate();
}

void TForm1::FormCreate() {
    ComboBox1->setCurrentIndex(0);
    ApplyStartDefaults(state_);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show centres the window and marks chip 1; showing it again keeps the
    // operator's position and choice.
    if (!shownOnce_) {
        shownOnce_ = true;
        // Centred on the screen, and chip 1 in force as the window starts.
        if (const QScreen* screen = this->screen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
        RadioButton1->setFocus();
        // Checking the button fires toggled, so chip 1 reaches the state through the same
        // ChooseChip path as a click.
        RadioButton1->setChecked(true);
    }
}

std::optional<QString> TForm1::ShowOpenDialog() {
    QFileDialog dialog(nullptr);
    // AnyFile also accepts a name that does not exist; CheckSoundFile decides afterwards whether
    // the file is usable.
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

void TForm1::N2Click() {
    if (const std::optional<QString> chosen = chooseFile()) {
        // Kept even when the file is refused, so the next dialog starts at the refused name.
        lastChosen_ = *chosen;
        const SoundCheckResult result = CheckSoundFile(state_, chosen->toStdString());
        if (!result.Accepted()) {
            ShowNotice(QString::fromUtf8(kRefusalCaption.data(), static_cast<int>(kRefusalCaption.size())),
                       QString::fromUtf8(RefusalText(*result.Refusal).data(),
                                         static_cast<int>(RefusalText(*result.Refusal).size())));
            // After a refusal the title and labels still show the previously accepted file, and
            // the preview is not reopened.
            return;
        }
        setWindowTitle(QString::fromStdString(state_.SoundFileName));
        Label3->setText(QString::fromStdString(result.Texts.Name));
        Label4->setText(QString::fromStdString(result.Texts.Size));
        Label5->setText(QString::fromStdString(result.Texts.Chips));
        for (QLabel* label : {Label3, Label4, Label5}) {
            label->adjustSize();
        }
    }
    // With no file accepted there is nothing to open: no error for a cancel.
    if (!state_.SoundFileName.empty()) {
        // Also reached when the dialog is cancelled: the accepted file's preview is closed and
        // opened again, which ends any playback going on.
        OpenPreview();
    }
}

void TForm1::WriteCommand(bool busMode) {
    if (state_.SoundFileName.empty()) {
        ShowNotice("Не выбран файл", "Звуковой файл не выбран или выбран неправильно.");
        return;
    }
    // When the file is too long, the operator is asked first. The default Yes goes ahead with the
    // write; only No stops it.
    if (state_.TotalLength > state_.Capacity) {
        QMessageBox question(QMessageBox::Question, QString::fromUtf8(kAppTitle),
                             QString("Длина звукового файла (%1) превышает допустимую (%2) и не войдет в микросхемы.")
                                 .arg(state_.TotalLength)
                                 .arg(state_.Capacity),
                             QMessageBox::Yes | QMessageBox::No);
        question.setObjectName("lengthQuestion");
        question.setDefaultButton(QMessageBox::Yes);
        if (question.exec() == QMessageBox::No) {
            return;
        }
    }
    // The speed list is shown only for an autonomous write.
    form2_->SetSpeedListVisible(!busMode);
    state_.WriteMode = true;
    // Set before ShowModal, so the second window runs the write in the chosen mode.
    state_.BusMode = busMode;
    form2_->ShowModal();
    // Handles the events left pending when the modal window closes, before the menu action
    // returns.
    QApplication::processEvents();
}

void TForm1::N3Click() { WriteCommand(true); }

void TForm1::N4Click() { WriteCommand(false); }

void TForm1::N1Click() { close(); }

// Throws PlaybackError when no file is open.
void TForm1::MediaPlayer1Click() { MediaPlayer1->Rewind(); }

void TForm1::MediaPlayer1Notify() {
    // Closing and opening again reloads the file, so the next Play starts from its beginning. Open
    // can throw PlaybackError, which reaches the Guarded in PlaybackStopped.
    MediaPlayer1->Close();
    MediaPlayer1->Open();
}

void TForm1::OpenPreview() {
    MediaPlayer1->SetFileName(QString::fromStdString(state_.SoundFileName));
    MediaPlayer1->Open();
}

}  // namespace gl7::ui
