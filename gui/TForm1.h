#pragma once

#include <QMainWindow>

#include <functional>
#include <optional>

#include "core/SharedState.h"

class QAction;
class QComboBox;
class QLabel;
class QRadioButton;

namespace gl7::ui {

class SoundPreview;
class TForm2;

// The main window: the sound file, the chip, the bus address and the two
// write commands. Every choice goes into SharedState.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    TForm1(SharedState& state, QWidget* parent = nullptr);

    void SetProgrammer(TForm2* form2) { form2_ = form2; }
    SoundPreview& Preview() { return *MediaPlayer1; }

    // The file-open dialog; tests put their own choice here.
    std::function<std::optional<QString>()> chooseFile;

    // Handlers.
    void FormCreate();
    void N2Click();  // "Выбрать файл..."
    void N3Click();  // write in controlled (RS-485) mode
    void N4Click();  // write in autonomous mode
    void N1Click();  // "Выход"
    void MediaPlayer1Click();
    void MediaPlayer1Notify();
    // Opens the preview on the sound file (the programmer dialog's closing).
    void OpenPreview();

    // Controls, named as the operator's documentation names them.
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QRadioButton* RadioButton4;
    QRadioButton* RadioButton5;
    QComboBox* ComboBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    SoundPreview* MediaPlayer1;
    QAction* N1;
    QAction* N2;
    QAction* N3;
    QAction* N4;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void WriteCommand(bool busMode);
    std::optional<QString> ShowOpenDialog();

    SharedState& state_;
    TForm2* form2_ = nullptr;
    QString lastChosen_;
    bool shownOnce_ = false;
};

}  // namespace gl7::ui
