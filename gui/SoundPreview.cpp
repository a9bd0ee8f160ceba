#include "gui/SoundPreview.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include "gui/ErrorReport.h"

namespace gl7::ui {

SoundPreview::SoundPreview(QWidget* parent)
    : QWidget(parent),
      player_(new QMediaPlayer(this)),
      audio_(new QAudioOutput(this)),
      play_(new QPushButton(this)),
      stop_(new QPushButton(this)) {
    player_->setAudioOutput(audio_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    play_->setObjectName("play");
    stop_->setObjectName("stop");
    play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    stop_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    play_->setAccessibleName("Play");
    stop_->setAccessibleName("Stop");
    for (QPushButton* b : {play_, stop_}) {
        b->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(b);
    }
    connect(play_, &QPushButton::clicked, this, [this] { Press(Button::Play); });
    connect(stop_, &QPushButton::clicked, this, [this] { Press(Button::Stop); });
    connect(player_, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState s) {
                if (s == QMediaPlayer::StoppedState && playing_) {
                    PlaybackStopped();
                }
            });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) {
                Close();
                ShowErrorReport(text);
            });
    UpdateButtons();
}

void SoundPreview::Open() {
    Close();
    const QFileInfo info(fileName_);
    if (fileName_.isEmpty() || !info.isFile() || !info.isReadable()) {
        throw PlaybackError(
            ("Не удалось открыть звуковой файл \"" + fileName_ + "\"").toStdString());
    }
    player_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    open_ = true;
    UpdateButtons();
}

void SoundPreview::Close() {
    // Closing is no end of a playback: no notification.
    playing_ = false;
    if (open_) {
        player_->stop();
        player_->setSource(QUrl());
    }
    open_ = false;
    UpdateButtons();
}

void SoundPreview::Rewind() {
    if (!open_) {
        throw PlaybackError("Проигрыватель не открыт");
    }
    player_->setPosition(0);
}

void SoundPreview::Press(Button button) {
    Guarded([&] {
        if (onClick) {
            onClick(button);
        }
        if (!open_) {
            return;
        }
        if (button == Button::Play) {
            playing_ = true;
            player_->play();
        } else if (playing_) {
            player_->stop();
        }
        UpdateButtons();
    });
}

void SoundPreview::PlaybackStopped() {
    playing_ = false;
    UpdateButtons();
    if (onNotify) {
        Guarded([&] { onNotify(); });
    }
}

void SoundPreview::UpdateButtons() {
    const bool playGreyed = !open_ || playing_;
    const bool stopGreyed = !playing_;
    // Greyed, yet still clickable: a click on a greyed button still calls
    // back before its (empty) action.
    const auto draw = [this](QPushButton* button, QStyle::StandardPixmap icon, bool greyed) {
        const QIcon normal = style()->standardIcon(icon);
        button->setIcon(greyed ? QIcon(normal.pixmap(16, 16, QIcon::Disabled)) : normal);
        button->setProperty("greyed", greyed);
    };
    draw(play_, QStyle::SP_MediaPlay, playGreyed);
    draw(stop_, QStyle::SP_MediaStop, stopGreyed);
}

}  // namespace gl7::ui
