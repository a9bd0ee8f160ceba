/*
 * Finds where speech starts and ends from per-frame mean squares, and turns that into a sample
 * range. Thresholds follow each recording: a noise floor taken from its tenth-percentile frame,
 * but never more than 50 dB below its loudest frame. FindSpeech looks for dense windows of active
 * frames from each end and widens the result with a lower hold threshold. KeptSamples then adds
 * lead and tail margins.
 */
#include "convert/SilenceTrim.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gl7 {
namespace {

constexpr double kOverNoiseFloorDb = 10.0;
constexpr double kHoldOverNoiseFloorDb = 4.0;
constexpr std::size_t kHoldFrames = 5;
constexpr double kUnderLoudestDb = 50.0;
constexpr std::size_t kWindow = 10;
constexpr std::size_t kActiveInWindow = 6;

double LevelDb(float meanSquare) {
    // Zero energy maps to minus infinity, so digital silence lies below every finite threshold.
    return meanSquare > 0 ? 10.0 * std::log10(static_cast<double>(meanSquare))
                          : -std::numeric_limits<double>::infinity();
}

double ThresholdOver(const std::vector<float>& meanSquares, double overFloorDb) {
    if (meanSquares.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    std::vector<float> sorted = meanSquares;
    // Index (size-1)/10 picks the tenth-percentile frame: for 25 frames, the third quietest.
    // nth_element reorders, hence the copy.
    const auto tenth = sorted.begin() + static_cast<std::ptrdiff_t>((sorted.size() - 1) / 10);
    std::nth_element(sorted.begin(), tenth, sorted.end());
    const double floorDb = LevelDb(*tenth);
    const double loudestDb = LevelDb(*std::max_element(meanSquares.begin(), meanSquares.end()));
    if (loudestDb == -std::numeric_limits<double>::infinity()) {
        return std::numeric_limits<double>::infinity();  // all digital silence
    }
    // With a floor of -60 dB and a loudest frame of -10 dB: activity max(-50, -60) = -50 dB and
    // hold max(-56, -60) = -56 dB. A floor of minus infinity leaves loudest minus 50.
    return std::max(floorDb + overFloorDb, loudestDb - kUnderLoudestDb);
}

}  // namespace

std::uint64_t FrameStart(std::uint64_t frame, std::uint32_t rate) {
    // Multiplying before dividing computes each boundary exactly, so rounding never accumulates
    // across frames.
    return frame * rate / kFramesPerSecond;
}

double ActivityThreshold(const std::vector<float>& meanSquares) {
    return ThresholdOver(meanSquares, kOverNoiseFloorDb);
}

double HoldThreshold(const std::vector<float>& meanSquares) {
    return ThresholdOver(meanSquares, kHoldOverNoiseFloorDb);
}

std::vector<bool> ActiveFrames(const std::vector<float>& meanSquares) {
    const double threshold = ActivityThreshold(meanSquares);
    std::vector<bool> active(meanSquares.size());
    for (std::size_t k = 0; k < meanSquares.size(); ++k) {
        active[k] = LevelDb(meanSquares[k]) > threshold;
    }
    return active;
}

std::optional<FrameRange> FindSpeech(const std::vector<float>& meanSquares) {
    const std::vector<bool> active = ActiveFrames(meanSquares);
    const std::size_t n = active.size();
    // prefix[k]: active frames before frame k.
    std::vector<std::size_t> prefix(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
        prefix[k + 1] = prefix[k] + (active[k] ? 1 : 0);
    }
    // Windows at the ends of the signal are shorter; they still need six.
    auto activeIn = [&](std::size_t from, std::size_t to) { return prefix[to] - prefix[from]; };

    std::optional<std::size_t> first;
    for (std::size_t k = 0; k < n && !first; ++k) {
        // The first window of up to kWindow frames holding at least kActiveInWindow active ones
        // marks the start; sparser bursts are skipped.
        if (activeIn(k, std::min(n, k + kWindow)) >= kActiveInWindow) {
            first = k;
            // Moves to the window's first active frame; the count guarantees that one exists.
            while (!active[*first]) {
                ++*first;
            }
        }
    }
    if (!first) {
        return std::nullopt;
    }
    std::size_t end = n;
    for (std::size_t k = n; k > 0; --k) {
        // The same test on windows ending at k, scanned backwards, finds the last dense window;
        // end is exclusive.
        if (activeIn(k > kWindow ? k - kWindow : 0, k) >= kActiveInWindow) {
            end = k;
            while (!active[end - 1]) {
                --end;
            }
            break;
        }
    }
    // Frames next to the message are judged by their mean over 50 ms: a
    // voice that barely stands out of the noise is steadier than the noise's
    // single frames.
    const double hold = HoldThreshold(meanSquares);
    auto over = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t k = from; k < to; ++k) {
            sum += meanSquares[k];
        }
        return LevelDb(static_cast<float>(sum / static_cast<double>(to - from))) > hold;
    };
    // Extends one frame at a time while the up to five frames before the edge average above the
    // hold threshold.
    while (*first > 0 && over(*first > kHoldFrames ? *first - kHoldFrames : 0, *first)) {
        --*first;
    }
    while (end < n && over(end, std::min(n, end + kHoldFrames))) {
        ++end;
    }
    return FrameRange{*first, end};
}

SampleRange KeptSamples(const FrameRange& speech, std::uint32_t rate, std::uint64_t totalSamples) {
    const auto lead = static_cast<std::uint64_t>(std::llround(kLeadSeconds * rate));
    const auto tail = static_cast<std::uint64_t>(std::llround(kTailSeconds * rate));
    const std::uint64_t first = FrameStart(speech.First, rate);
    const std::uint64_t end = std::min(totalSamples, FrameStart(speech.End, rate));
    // Lead and tail margins are added, clamped to 0 and to totalSamples.
    return SampleRange{first > lead ? first - lead : 0, std::min(totalSamples, end + tail)};
}

}  // namespace gl7
