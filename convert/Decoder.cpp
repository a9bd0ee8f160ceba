#include "convert/Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "convert/ConvertError.h"
#include "core/Utf8Path.h"

namespace gl7 {
namespace {

// The containers operators' recordings come in. Everything else FFmpeg knows
// (playlists that open further files, image sequences, devices, raw streams)
// stays shut: a recording is one local file.
constexpr const char* kContainers =
    "wav,w64,aiff,caf,au,voc,sox,ircam,nistsphere,flac,ogg,mp3,aac,loas,ac3,eac3,dts,dtshd,"
    "truehd,mlp,mov,matroska,asf,avi,flv,mpeg,mpegts,mxf,nut,rm,amr,amrnb,amrwb,ape,wv,tta,"
    "tak,mpc,mpc8,shn,dsf,dss,gsm,qcp,oma,iff,wsaud,xwma,vqf";

// FFmpeg's error as the operator's text: the system's reason for system
// errors, a plain sentence for the rest.
std::string Reason(int error) {
    if (error < 0 && -error < 4096) {
        return std::strerror(-error);
    }
    if (error == AVERROR_INVALIDDATA) {
        return "формат не распознан или данные повреждены";
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

void QuietLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

void Unreadable(const std::string& message) {
    throw ConvertError(ConvertFailure::Unreadable, message);
}

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

void RefuseUndecodable(const std::string& path) {
    Unreadable("Звук в файле " + Quoted(path) +
               " не удалось декодировать: данные повреждены или это не запись звука.");
}

Decoder::Decoder(const std::string& path) : path_(path) {
    QuietLog();
    // FFmpeg would wait forever on a FIFO without a writer, or read a device
    // without end: only regular files are recordings.
    // The path as UTF-8 on every system (UTF-16 at Windows' door).
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), error);
    if (error) {
        Unreadable("Не удалось открыть файл " + Quoted(path) + ": " + error.message());
    }
    if (!std::filesystem::is_regular_file(status)) {
        Unreadable("Не удалось открыть файл " + Quoted(path) + ": это не обычный файл");
    }

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kContainers, 0);
    // "file:" keeps a name with a colon from being taken for another protocol.
    const int opened = avformat_open_input(&format_, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        Unreadable("Файл " + Quoted(path) + " не читается как запись звука: " + Reason(opened));
    }
    try {
        const int probed = avformat_find_stream_info(format_, nullptr);
        if (probed < 0) {
            Unreadable("Файл " + Quoted(path) + " не читается как запись звука: " + Reason(probed));
        }
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream_ < 0) {
            // A sound stream whose parameters could not be found is noise
            // that a demuxer took for its own format.
            for (unsigned i = 0; i < format_->nb_streams; ++i) {
                if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                    RefuseUndecodable(path);
                }
            }
            Unreadable("В файле " + Quoted(path) + " нет звуковой дорожки.");
        }
        const AVCodecID codecId = format_->streams[stream_]->codecpar->codec_id;
        const AVCodec* decoder = avcodec_find_decoder(codecId);
        if (decoder == nullptr) {
            Unreadable("Звук в файле " + Quoted(path) + " записан в " +
                       (codecId == AV_CODEC_ID_NONE
                            ? std::string("неизвестном формате")
                            : std::string("формате ") + avcodec_get_name(codecId)) +
                       ", который программа не декодирует.");
        }
        const AVCodecParameters* parameters = format_->streams[stream_]->codecpar;
        codec_ = avcodec_alloc_context3(decoder);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
            throw std::bad_alloc();
        }
        int ready = avcodec_parameters_to_context(codec_, parameters);
        if (ready >= 0) {
            ready = avcodec_open2(codec_, decoder, nullptr);
        }
        if (ready < 0) {
            Unreadable("Звук в файле " + Quoted(path) +
                       " не удалось декодировать: " + Reason(ready));
        }
        // Only this stream's packets are wanted; the demuxer may drop the rest.
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            if (static_cast<int>(i) != stream_) {
                format_->streams[i]->discard = AVDISCARD_ALL;
            }
        }
    } catch (...) {
        Release();
        throw;
    }
}

Decoder::~Decoder() {
    Release();
}

void Decoder::Release() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

InputFacts Decoder::StatedFacts() const {
    const AVCodecParameters* p = format_->streams[stream_]->codecpar;
    InputFacts facts;
    facts.Container = format_->iformat->name;
    facts.Codec = avcodec_get_name(p->codec_id);
    facts.SampleRate = p->sample_rate > 0 ? static_cast<std::uint32_t>(p->sample_rate) : 0;
    facts.Channels = p->ch_layout.nb_channels;
    return facts;
}

double Decoder::StatedSeconds() const {
    const AVStream* stream = format_->streams[stream_];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        return static_cast<double>(format_->duration) / AV_TIME_BASE;
    }
    return 0;
}

bool Decoder::Receive() {
    for (;;) {
        const int got = avcodec_receive_frame(codec_, frame_);
        if (got == 0) {
            if ((frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
                ++damaged_;
                av_frame_unref(frame_);
                continue;
            }
            return true;
        }
        if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) {
            ++damaged_;
        }
        return false;
    }
}

const AVFrame* Decoder::Next() {
    av_frame_unref(frame_);
    for (;;) {
        if (Receive()) {
            return frame_;
        }
        if (draining_) {
            return nullptr;
        }
        const int read = av_read_frame(format_, packet_);
        if (read < 0) {
            // The end, or a container broken off: what is decoded stays.
            if (read != AVERROR_EOF) {
                ++damaged_;
            }
            draining_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            const int sent = avcodec_send_packet(codec_, packet_);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                ++damaged_;
            }
        }
        av_packet_unref(packet_);
    }
}

}  // namespace gl7
