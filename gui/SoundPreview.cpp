/*
 * A two-button play and stop widget over the platform's SoundPlayer. Its own open_ and playing_
 * flags decide what a press does and how the buttons are drawn. A press first calls onClick, then
 * starts or stops the player, but only when a file is open. The player's stopped callback clears
 * playing_ and calls onNotify, and its failed callback closes the preview and shows the error.
 * Open checks the file before loading it; Close unloads it without a notice.
 */
#include "gui/SoundPreview.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

#include "gui/ErrorReport.h"
#include "gui/SoundPlayer.h"

namespace gl7::ui {

SoundPreview::SoundPreview(QWidget* parent)
    : QWidget(parent),
      player_(SoundPlayer::Make(this)),
      play_(new QPushButton(this)),
      stop_(new QPushButton(this)) {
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
    // Passes through only while playing_ is set. Close clears playing_ before Unload, so a stop
    // caused by closing raises no onNotify.
    player_->stopped = [this] {
        if (playing_) {
            PlaybackStopped();
        }
    };
    player_->failed = [this](const QString& text) {
        Close();
        ShowErrorReport(text);
    };
    UpdateButtons();
}

SoundPreview::~SoundPreview() {
    // No call back into a preview half taken down.
    player_->stopped = nullptr;
    player_->failed = nullptr;
}

void SoundPreview::Open() {
    Close();
    const QFileInfo info(fileName_);
    // An empty name, a directory or an unreadable file throws before the player is touched, and
    // the preview stays closed because Close has already run.
    if (fileName_.isEmpty() || !info.isFile() || !info.isReadable()) {
        throw PlaybackError(
            ("Не удалось открыть звуковой файл \"" + fileName_ + "\"").toStdString());
    }
    player_->Load(info.absoluteFilePath());
    open_ = true;
    UpdateButtons();
}

void SoundPreview::Close() {
    // Closing is no end of a playback: no notification.
    playing_ = false;
    if (open_) {
        player_->Unload();
    }
    open_ = false;
    UpdateButtons();
}

void SoundPreview::Rewind() {
    if (!open_) {
        throw PlaybackError("Проигрыватель не открыт");
    }
    player_->Rewind();
}

void SoundPreview::Press(Button button) {
    // A throw from onClick ends the lambda, so the button's own action is skipped.
    Guarded([&] {
        if (onClick) {
            onClick(button);
        }
        if (!open_) {
            return;
        }
        if (button == Button::Play) {
            // Set before Play, so a stopped callback arriving for this playback is not ignored. A
            // second Play press on a playing preview calls the player again.
            playing_ = true;
            player_->Play();
        } else if (playing_) {
            player_->Stop();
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
    // Play is greyed while nothing is open or while a playback goes on; Stop is greyed unless a
    // playback goes on.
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
