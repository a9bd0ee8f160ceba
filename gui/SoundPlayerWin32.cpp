// The preview through the system's wave output (winmm): Qt Multimedia is not
// in the static Qt the Windows build uses. The file is read into memory and
// played from there, so any file name plays (the system's own calls by name
// do not take every Cyrillic one), and the end of a playback is the wave
// output's own notice that the sound is done.
// windows.h first: the headers after it build on its definitions.
#include <windows.h>

#include <mmsystem.h>

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gui/SoundPlayer.h"
#include "gui/SoundPreview.h"

namespace gl7::ui {
namespace {

std::uint16_t Le16(const char* bytes) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                      static_cast<unsigned char>(bytes[1]) << 8);
}

std::uint32_t Le32(const char* bytes) {
    return static_cast<std::uint32_t>(Le16(bytes)) | static_cast<std::uint32_t>(Le16(bytes + 2))
                                                         << 16;
}

// The PCM format and the sound bytes of a WAVE file in memory.
struct Wave {
    WAVEFORMATEX format{};
    qsizetype dataAt = 0;
    qsizetype dataSize = 0;
};

bool FindWave(const QByteArray& file, Wave& wave) {
    const char* bytes = file.constData();
    if (file.size() < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const char* chunk = bytes + at;
        const qsizetype size = Le32(chunk + 4);
        const qsizetype body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && body + 16 <= file.size()) {
            wave.format.wFormatTag = Le16(chunk + 8);
            wave.format.nChannels = Le16(chunk + 10);
            wave.format.nSamplesPerSec = Le32(chunk + 12);
            wave.format.nAvgBytesPerSec = Le32(chunk + 16);
            wave.format.nBlockAlign = Le16(chunk + 20);
            wave.format.wBitsPerSample = Le16(chunk + 22);
            wave.format.cbSize = 0;
            haveFormat = wave.format.wFormatTag == WAVE_FORMAT_PCM &&
                         wave.format.nAvgBytesPerSec > 0 && wave.format.nBlockAlign > 0;
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            wave.dataAt = body;
            wave.dataSize = std::min(size, file.size() - body);
            wave.dataSize -= wave.dataSize % wave.format.nBlockAlign;
            return wave.dataSize > 0;
        }
        at = body + size + (size & 1);
    }
    return false;
}

class WaveOutPlayer : public SoundPlayer {
  public:
    explicit WaveOutPlayer(QObject* owner) : owner_(owner) {
        // Without a sound device the playback is silent but takes its time
        // and ends as one with a device does.
        silence_.setSingleShot(true);
        QObject::connect(&silence_, &QTimer::timeout, owner, [this] { Ended(generation_); });
    }

    ~WaveOutPlayer() override { Unload(); }

    void Load(const QString& path) override {
        Unload();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) ||
            (sound_ = file.readAll(), !FindWave(sound_, wave_))) {
            sound_.clear();
            throw PlaybackError(
                ("Не удалось открыть звуковой файл \"" + QDir::toNativeSeparators(path) + "\"")
                    .toStdString());
        }
    }

    void Unload() override {
        ++generation_;  // a notice still under way belongs to no playback now
        CloseDevice();
        silence_.stop();
        playing_ = false;
    }

    void Play() override {
        if (!playing_ && !sound_.isEmpty()) {
            Start();
        }
    }

    void Stop() override {
        if (!playing_) {
            return;
        }
        if (device_ != nullptr) {
            // The buffer comes back as done: the wave output's notice follows.
            ::waveOutReset(device_);
        } else {
            silence_.stop();
            QMetaObject::invokeMethod(
                owner_, [this, at = generation_] { Ended(at); }, Qt::QueuedConnection);
        }
    }

    void Rewind() override {
        if (playing_) {
            ++generation_;
            CloseDevice();
            silence_.stop();
            Start();
        }
    }

  private:
    void Start() {
        ++generation_;
        const MMRESULT opened =
            ::waveOutOpen(&device_, WAVE_MAPPER, &wave_.format, reinterpret_cast<DWORD_PTR>(&Done),
                          reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
        if (opened == MMSYSERR_NODRIVER || opened == MMSYSERR_BADDEVICEID) {
            device_ = nullptr;
            playing_ = true;
            silence_.start(static_cast<int>(wave_.dataSize * 1000 / wave_.format.nAvgBytesPerSec));
            return;
        }
        if (opened == MMSYSERR_NOERROR) {
            header_ = WAVEHDR{};
            header_.lpData = sound_.data() + wave_.dataAt;
            header_.dwBufferLength = static_cast<DWORD>(wave_.dataSize);
            header_.dwUser = generation_;
            if (::waveOutPrepareHeader(device_, &header_, sizeof header_) == MMSYSERR_NOERROR &&
                ::waveOutWrite(device_, &header_, sizeof header_) == MMSYSERR_NOERROR) {
                playing_ = true;
                return;
            }
            CloseDevice();
        }
        wchar_t text[MAXERRORLENGTH] = {};
        ::waveOutGetErrorTextW(opened, text, MAXERRORLENGTH);
        device_ = nullptr;
        if (failed) {
            failed("Не удалось воспроизвести звук: " + QString::fromWCharArray(text));
        }
    }

    void CloseDevice() {
        if (device_ == nullptr) {
            return;
        }
        ::waveOutReset(device_);
        ::waveOutUnprepareHeader(device_, &header_, sizeof header_);
        ::waveOutClose(device_);
        device_ = nullptr;
    }

    // On the wave output's own thread: nothing but handing the notice over.
    static void CALLBACK Done(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR buffer,
                              DWORD_PTR) {
        if (message != WOM_DONE) {
            return;
        }
        auto* self = reinterpret_cast<WaveOutPlayer*>(instance);
        const DWORD_PTR at = reinterpret_cast<const WAVEHDR*>(buffer)->dwUser;
        QMetaObject::invokeMethod(
            self->owner_, [self, at] { self->Ended(at); }, Qt::QueuedConnection);
    }

    void Ended(DWORD_PTR at) {
        if (at != generation_ || !playing_) {
            return;
        }
        CloseDevice();
        playing_ = false;
        if (stopped) {
            stopped();
        }
    }

    QObject* owner_;
    QTimer silence_;
    QByteArray sound_;
    Wave wave_;
    HWAVEOUT device_ = nullptr;
    WAVEHDR header_{};
    DWORD_PTR generation_ = 0;
    bool playing_ = false;
};

}  // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::Make(QObject* owner) {
    return std::make_unique<WaveOutPlayer>(owner);
}

}  // namespace gl7::ui
