#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>

class QPushButton;

namespace gl7::ui {

// The platform's playback error.
class PlaybackError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The main window's sound preview: Play and Stop over the platform's player.
// Set a file name, open, close, rewind; it calls back before a button's own
// action and at the end of every playback it started. Both buttons take a
// click in every state; they are drawn greyed when their action cannot run.
class SoundPreview : public QWidget {
    Q_OBJECT
  public:
    enum class Button { Play, Stop };

    explicit SoundPreview(QWidget* parent = nullptr);
    ~SoundPreview() override;

    void SetFileName(const QString& fileName) { fileName_ = fileName; }
    const QString& FileName() const { return fileName_; }
    // Opens the named file (closing an open one first). Throws PlaybackError
    // when it cannot be opened.
    void Open();
    void Close();
    // Back to the start of the sound. Throws PlaybackError when nothing is open.
    void Rewind();

    bool IsOpen() const { return open_; }
    bool IsPlaying() const { return playing_; }
    QPushButton* PlayButton() const { return play_; }
    QPushButton* StopButton() const { return stop_; }

    std::function<void(Button)> onClick;  // before the button's own action
    std::function<void()> onNotify;       // a playback has ended

  private:
    void Press(Button button);
    void PlaybackStopped();
    void UpdateButtons();

    // The platform's player (SoundPlayer.h): Qt Multimedia, or Windows'
    // own wave output.
    std::unique_ptr<class SoundPlayer> player_;
    QPushButton* play_;
    QPushButton* stop_;
    QString fileName_;
    bool open_ = false;
    bool playing_ = false;
};

}  // namespace gl7::ui
