#pragma once

#include <cstdint>
#include <string>

#include "convert/ConvertTypes.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace gl7 {

// One pass of FFmpeg over a file: the container opened (only the usual sound
// and video containers, only from the local file system), the best audio
// stream chosen and its decoder opened. Raises ConvertError(Unreadable) with
// a Russian reason and releases whatever it opened.
class Decoder {
  public:
    explicit Decoder(const std::string& path);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The next decoded frame, or nullptr at the end. A packet or frame the
    // decoder rejects is skipped and counted in DamagedPackets().
    const AVFrame* Next();
    std::uint64_t DamagedPackets() const { return damaged_; }

    // Facts as the container states them (the decoder may know better).
    InputFacts StatedFacts() const;
    double StatedSeconds() const;

  private:
    bool Receive();  // true when frame_ holds a new frame
    void Release();

    std::string path_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    bool draining_ = false;
    std::uint64_t damaged_ = 0;
};

// Raises ConvertError(Unreadable) with `message`, a sentence for the operator.
[[noreturn]] void Unreadable(const std::string& message);
// A file's path in double quotes, as the converter's messages name it.
std::string Quoted(const std::string& path);
// Raises ConvertError(Unreadable): the file holds sound that does not decode.
[[noreturn]] void RefuseUndecodable(const std::string& path);

}  // namespace gl7
