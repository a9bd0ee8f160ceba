#include "core/ProgressEstimate.h"

#include <algorithm>
#include <cmath>

namespace gl7 {

void ProgressEstimate::Start(double seconds) {
    points_.clear();
    block_ = 0;
    points_.push_back({0, seconds});
}

void ProgressEstimate::Block(std::uint32_t block, std::uint32_t blocks, double seconds) {
    block_ = block;
    blocks_ = blocks;
    // A block reported again, or out of order, starts the count afresh.
    if (!points_.empty() && (block <= points_.back().block || seconds < points_.back().seconds)) {
        points_.clear();
    }
    points_.push_back({block, seconds});
    // Old points leave the span, but two always stay: right after a long
    // pause the pace is the pause's, until the next block shows the device's.
    while (points_.size() > 2 && points_.front().seconds < seconds - kWindowSeconds) {
        points_.pop_front();
    }
}

std::optional<double> ProgressEstimate::BlocksPerSecond() const {
    if (points_.size() < 2) {
        return std::nullopt;
    }
    const double blocks = points_.back().block - points_.front().block;
    const double seconds = points_.back().seconds - points_.front().seconds;
    if (seconds <= 0) {
        return std::nullopt;
    }
    return blocks / seconds;
}

std::optional<double> ProgressEstimate::BytesPerSecond() const {
    const auto rate = BlocksPerSecond();
    if (!rate) {
        return std::nullopt;
    }
    return *rate * blockBytes_;
}

std::optional<double> ProgressEstimate::SecondsLeft() const {
    if (blocks_ != 0 && block_ >= blocks_) {
        return 0.0;
    }
    const auto rate = BlocksPerSecond();
    if (!rate || *rate <= 0) {
        return std::nullopt;
    }
    return (blocks_ - block_) / *rate;
}

std::string DurationText(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::llround(std::max(seconds, 0.0)));
    if (whole < 60) {
        return std::to_string(whole) + " с";
    }
    return std::to_string(whole / 60) + " мин " + std::to_string(whole % 60) + " с";
}

}  // namespace gl7
