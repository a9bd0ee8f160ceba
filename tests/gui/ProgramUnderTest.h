#pragma once

#include <QComboBox>
#include <QMenuBar>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/ProgramWindows.h"
#include "serial/SystemSerial.h"
#include "tests/gui/Widgets.h"
#include "tests/support/EnvVar.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace gl7::test {

// Windows keeps the remembered choices in the registry, not in the user's
// folders a test points elsewhere: each test starts with nothing remembered
// there too.
inline void ForgetRememberedChoices() {
#ifdef _WIN32
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "gl7writer", "gl7writer").clear();
#endif
}

// The program as a test runs it: its own folder for ports (GL7_PORT_DIR), for
// the history log and for the remembered choices (the user's data and
// configuration folders), both windows made and the main window shown. The
// file dialog answers with whatever the test chose last.
class ProgramUnderTest {
  public:
    ProgramUnderTest()
        : portDir_("GL7_PORT_DIR", dir_.Path().string()),
          dataHome_("XDG_DATA_HOME", (dir_.Path() / "data").string()),
          configHome_("XDG_CONFIG_HOME", (dir_.Path() / "config").string()) {
        ForgetRememberedChoices();
        Start(true);
    }

    // Ends the program and starts it again on the same folders. With
    // `fakeFileDialog` false the real file dialog comes up.
    void Restart(bool fakeFileDialog = true) {
        windows_.reset();
        Start(fakeFileDialog);
    }

    TempDir& Dir() { return dir_; }
    SharedState& State() { return *state_; }
    ui::ProgramWindows& Windows() { return *windows_; }
    ui::MainWindow& Main() { return windows_->mainWindow; }
    ui::ProgrammerDialog& Dialog() { return windows_->programmer; }
    ui::SeveralDevicesWindow& Several() { return windows_->several; }

    // Widgets by their object names: the main window's controls, its menu
    // items, the dialog's controls.
    template <typename T>
    T* InMain(const char* name) {
        return Child<T>(Main().centralWidget(), name);
    }
    QAction* MenuItem(const char* name) { return Child<QAction>(Main().menuBar(), name); }
    template <typename T>
    T* InDialog(const char* name) {
        return Child<T>(&Dialog(), name);
    }

    template <typename T>
    T* InSeveral(const char* name) {
        return Child<T>(&Several(), name);
    }

    // The operator picks `path` in the file dialog (or cancels with nothing).
    void Choose(const std::optional<QString>& path) {
        nextChoice_ = path;
        MenuItem("N2")->trigger();
    }
    // What the file dialog will answer next, however it is opened.
    void SetNextChoice(const std::optional<QString>& path) { nextChoice_ = path; }
    // An 8-bit mono sound file of `samples` bytes of sound in the test's
    // folder; its bytes are kept for comparing flash images.
    QString MakeSound(const std::string& name, std::uint32_t samples, std::uint16_t channels = 1,
                      std::uint32_t rate = 11025) {
        WavBuilder b;
        b.samples = samples;
        b.channels = channels;
        b.blockAlign = channels;
        b.sampleRate = rate;
        b.byteRate = rate * channels;
        sound_ = b.Build();
        for (std::size_t i = 44; i < sound_.size(); ++i) {
            sound_[i] = static_cast<std::uint8_t>(i * 17);
        }
        return QString::fromStdString(dir_.Write(name, sound_));
    }
    const std::vector<std::uint8_t>& Sound() const { return sound_; }

  private:
    void Start(bool fakeFileDialog) {
        state_ = std::make_unique<SharedState>();
        windows_ = std::make_unique<ui::ProgramWindows>(*state_, serial_);
        if (fakeFileDialog) {
            Main().SetFileChooser([this] { return nextChoice_; });
        }
        Main().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Main()));
    }

    TempDir dir_;
    ScopedEnv portDir_;
    ScopedEnv dataHome_;
    ScopedEnv configHome_;
    SystemSerial serial_;
    std::unique_ptr<SharedState> state_;
    std::unique_ptr<ui::ProgramWindows> windows_;
    std::optional<QString> nextChoice_;
    std::vector<std::uint8_t> sound_;
};

// Selects `entry` in a drop-down list as the operator does.
inline void Select(QComboBox* list, const QString& entry) {
    const int index = list->findText(entry);
    QVERIFY2(index >= 0, qPrintable("no entry " + entry));
    list->setCurrentIndex(index);
    emit list->activated(index);
}

}  // namespace gl7::test
