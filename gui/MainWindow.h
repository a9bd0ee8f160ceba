#pragma once

#include <QMainWindow>

#include <functional>
#include <optional>

#include "core/SharedState.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QRadioButton;

namespace gl7::ui {

class SoundPreview;
class ProgrammerDialog;

// The main window: the sound file, the chip, the bus address and the two
// write commands. Every choice goes into SharedState.
//
// Widgets carry the operator documentation's names as object names
// ("RadioButton1", "ComboBox1", "N2", "MediaPlayer1", ...), so tests and
// readers find each one with findChild.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(SharedState& state, QWidget* parent = nullptr);

    void SetProgrammer(ProgrammerDialog* programmer) { programmer_ = programmer; }
    SoundPreview& Preview() { return *preview_; }
    // Opens the preview on the sound file (the programmer dialog's closing).
    void OpenPreview();

    // The file-open dialog: returns the chosen path, or nothing when the
    // operator cancels. Tests put their own choice here.
    using FileChooser = std::function<std::optional<QString>()>;
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildMenu();
    void onChooseFile();
    void onWriteBus();
    void onWriteAutonomous();
    void onExit();
    void onPreviewButton();
    void onPreviewEnded();
    void WriteCommand(bool busMode);
    std::optional<QString> ShowOpenDialog();

    SharedState& state_;
    ProgrammerDialog* programmer_ = nullptr;
    FileChooser chooseFile_;
    QString lastChosen_;
    bool shownOnce_ = false;

    QRadioButton* chip1Radio_;
    QRadioButton* chip2Radio_;
    QRadioButton* chip3Radio_;
    QRadioButton* chip4Radio_;
    QRadioButton* afterLastFileRadio_;  // never enabled
    QComboBox* busAddressCombo_;
    QLabel* startCaptionLabel_;
    QLabel* busCaptionLabel_;
    QLabel* fileNameLabel_;
    QLabel* fileSizeLabel_;
    QLabel* chipCountLabel_;
    SoundPreview* preview_;
    QMenu* fileMenu_;
    QAction* chooseFileAction_;
    QAction* writeBusAction_;
    QAction* writeAutonomousAction_;
    QAction* exitAction_;
};

}  // namespace gl7::ui
