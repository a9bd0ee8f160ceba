/*
 * Reads a sound file through Decoder, one fresh Decoder per pass. The constructor decodes the
 * first frame to learn the real rate and channel count, rejects implausible values, and closes its
 * decoder. Read decodes every frame and converts it to float planes. Frames of the right shape go
 * to the sink; the rest are counted as damage alongside the decoder's own count.
 */
#include "convert/DecodedFile.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <vector>

#include "convert/Decoder.h"
#include "convert/FrameSamples.h"

namespace gl7 {
namespace {

// Outside these the numbers are a broken header, not a recording.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;
constexpr int kMostChannels = 64;

}  // namespace

DecodedFile::DecodedFile(const std::string& path) : path_(path) {
    Decoder decoder(path);
    facts_ = decoder.StatedFacts();
    statedSeconds_ = decoder.StatedSeconds();
    const std::string quoted = Quoted(path);
    // No frame at all is "undecodable" when packets failed and "no samples" when none did.
    const AVFrame* first = decoder.Next();
    if (first == nullptr) {
        if (decoder.DamagedPackets() > 0) {
            RefuseUndecodable(path);
        }
        Unreadable("В файле " + quoted + " нет ни одного отсчёта звука.");
    }
    if (first->sample_rate < kLowestRate || first->sample_rate > kHighestRate ||
        first->ch_layout.nb_channels < 1 || first->ch_layout.nb_channels > kMostChannels) {
        Unreadable("Файл " + quoted + " не читается как запись звука: каналов — " +
                   std::to_string(first->ch_layout.nb_channels) + ", частота — " +
                   std::to_string(first->sample_rate) + " Гц.");
    }
    // The decoder knows better than the container (HE-AAC doubles its rate).
    facts_.SampleRate = static_cast<std::uint32_t>(first->sample_rate);
    facts_.Channels = first->ch_layout.nb_channels;
}

ReadSummary DecodedFile::Read(const SampleBlockSink& sink) {
    Decoder decoder(path_);
    ReadSummary summary;
    // Counts frames dropped for a shape change or failed conversion, and frames delivered with
    // silenced samples.
    std::uint64_t unfit = 0;
    // Reused across frames; FrameToFloat refills them each time.
    std::vector<std::vector<float>> planes;
    std::vector<const float*> pointers;
    while (const AVFrame* frame = decoder.Next()) {
        // A frame that changes the stream's shape midway cannot join the rest.
        std::size_t broken = 0;
        if (static_cast<std::uint32_t>(frame->sample_rate) != facts_.SampleRate ||
            frame->ch_layout.nb_channels != facts_.Channels ||
            !FrameToFloat(*frame, planes, broken)) {
            ++unfit;
            continue;
        }
        if (broken > 0) {
            ++unfit;  // delivered with its broken samples silenced, but counted
        }
        // Rebuilt per frame because refilling `planes` may move their data.
        pointers.clear();
        for (const auto& plane : planes) {
            pointers.push_back(plane.data());
        }
        const auto count = static_cast<std::size_t>(frame->nb_samples);
        summary.Samples += count;
        ++summary.Blocks;
        // A false return stops the read; this block is already counted in the summary.
        if (!sink(pointers.data(), count)) {
            break;
        }
    }
    summary.DamagedPackets = decoder.DamagedPackets() + unfit;
    return summary;
}

}  // namespace gl7
