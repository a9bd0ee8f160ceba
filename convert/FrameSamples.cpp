/*
 * Converts one decoded libavutil frame into per-channel float vectors. FrameToFloat rejects base
 * formats it does not know. For each channel it finds the first byte and the stride in the planar
 * or interleaved layout and hands them to CopyChannel, whose per-type Copy scales integers to
 * -1..1. Float input is then cleaned of non-finite values and clamped.
 */
#include "convert/FrameSamples.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gl7 {
namespace {

template <typename T>
T Load(const std::uint8_t* p) {
    T value;
    // Copying the bytes also keeps the read within strict-aliasing rules for every T.
    std::memcpy(&value, p, sizeof value);  // decoders give aligned data, but be safe
    return value;
}

// Samples `step` bytes apart, each scaled to full scale. A template per type
// keeps the format's switch out of the per-sample loop.
template <typename T>
void Copy(const std::uint8_t* data, std::size_t step, std::size_t count, double scale,
          double offset, float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] =
            static_cast<float>((static_cast<double>(Load<T>(data + i * step)) - offset) * scale);
    }
}

void CopyChannel(AVSampleFormat base, const std::uint8_t* data, std::size_t step, std::size_t count,
                 float* out) {
    switch (base) {
        case AV_SAMPLE_FMT_U8:
            // Unsigned 8-bit is centred on 128: 0 maps to -1.0, 128 to 0, 255 to 0.9921875.
            Copy<std::uint8_t>(data, step, count, 1.0 / 128, 128, out);
            break;
        case AV_SAMPLE_FMT_S16:
            // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
            Copy<std::int16_t>(data, step, count, 1.0 / 32768, 0, out);
            break;
        case AV_SAMPLE_FMT_S32:
            Copy<std::int32_t>(data, step, count, 0x1.0p-31, 0, out);
            break;
        case AV_SAMPLE_FMT_S64:
            Copy<std::int64_t>(data, step, count, 0x1.0p-63, 0, out);
            break;
        case AV_SAMPLE_FMT_FLT:
            Copy<float>(data, step, count, 1.0, 0, out);
            break;
        case AV_SAMPLE_FMT_DBL:
            Copy<double>(data, step, count, 1.0, 0, out);
            break;
        // FrameToFloat returns false for these formats before copying, so this case is never
        // reached from there.
        default:
            break;
    }
}

}  // namespace

bool FrameToFloat(const AVFrame& frame, std::vector<std::vector<float>>& channels,
                  std::size_t& broken) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    // Planar and packed variants share one base type, so one switch covers both layouts.
    const AVSampleFormat base = av_get_packed_sample_fmt(format);
    switch (base) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S64:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_DBL:
            break;
        default:
            return false;
    }
    const int count = frame.ch_layout.nb_channels;
    const auto samples = static_cast<std::size_t>(frame.nb_samples);
    const auto width = static_cast<std::size_t>(av_get_bytes_per_sample(base));
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    channels.resize(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        std::vector<float>& out = channels[static_cast<std::size_t>(c)];
        out.resize(samples);
        const std::uint8_t* data =
            planar ? frame.extended_data[c]
                   : frame.extended_data[0] + width * static_cast<std::size_t>(c);
        const std::size_t step = planar ? width : width * static_cast<std::size_t>(count);
        CopyChannel(base, data, step, samples, out.data());
        // Integer formats cannot leave -1..1 after scaling, so only float input needs the finite
        // check and the clamp.
        if (base == AV_SAMPLE_FMT_FLT || base == AV_SAMPLE_FMT_DBL) {
            for (float& x : out) {
                if (!std::isfinite(x)) {
                    x = 0.0f;
                    // `broken` is only increased here, never reset, so it sums across calls.
                    ++broken;
                }
                x = std::clamp(x, -kLargestSample, kLargestSample);
            }
        }
    }
    return true;
}

}  // namespace gl7
