#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace gl7::ui {

// What the sound preview asks of the platform's player: one file at a time,
// played from its start, stopped, rewound. Its calls back come on the
// owner's thread (Stop's may come before Stop returns).
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;

    // Takes the file (an absolute path). Throws PlaybackError when the
    // player cannot take it.
    virtual void Load(const QString& path) = 0;
    // Lets the file go, ending a playback going on.
    virtual void Unload() = 0;
    virtual void Play() = 0;
    // Ends the playback; `stopped` follows.
    virtual void Stop() = 0;
    // Back to the start: a playback going on goes on from there.
    virtual void Rewind() = 0;

    std::function<void()> stopped;                    // a playback has ended
    std::function<void(const QString& text)> failed;  // the player's error

    // Qt Multimedia on Linux, the system's wave output on Windows.
    static std::unique_ptr<SoundPlayer> Make(QObject* owner);
};

}  // namespace gl7::ui
