// The preview through Qt Multimedia (the GStreamer backend on Linux).
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include "gui/SoundPlayer.h"

namespace gl7::ui {
namespace {

class QtSoundPlayer : public SoundPlayer {
  public:
    // Both connections take `owner` as their context, so the callbacks run on the owner's thread.
    // `stopped` fires on every move into StoppedState, including the one caused by Stop or Unload.
    explicit QtSoundPlayer(QObject* owner) {
        player_.setAudioOutput(&audio_);
        QObject::connect(&player_, &QMediaPlayer::playbackStateChanged, owner,
                         [this](QMediaPlayer::PlaybackState state) {
                             if (state == QMediaPlayer::StoppedState && stopped) {
                                 stopped();
                             }
                         });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, owner,
                         [this](QMediaPlayer::Error, const QString& text) {
                             if (failed) {
                                 failed(text);
                             }
                         });
    }

    void Load(const QString& path) override { player_.setSource(QUrl::fromLocalFile(path)); }
    void Unload() override {
        // Stopping before clearing the source ends the playback and lets the file go; if a
        // playback was going on, `stopped` may follow.
        player_.stop();
        player_.setSource(QUrl());
    }
    void Play() override { player_.play(); }
    void Stop() override { player_.stop(); }
    void Rewind() override { player_.setPosition(0); }

  private:
    // Declared before player_, so it is built first and destroyed last, outliving the player that
    // points at it.
    QAudioOutput audio_;
    QMediaPlayer player_;
};

}  // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::Make(QObject* owner) {
    return std::make_unique<QtSoundPlayer>(owner);
}

}  // namespace gl7::ui
