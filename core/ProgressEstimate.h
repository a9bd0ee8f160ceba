#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace gl7 {

// The pace of a write as it goes: blocks confirmed against the time they
// were confirmed at, the speed achieved and the time left.
//
// The pace is taken over the last few seconds of blocks, not the whole run:
// a device that paused (a resend, a moment of silence) soon counts at its
// pace again, while a steady device gives a steady figure. Times are in
// seconds from any fixed point.
class ProgressEstimate {
  public:
    // The span of recent blocks the pace is taken over.
    static constexpr double kWindowSeconds = 20.0;

    explicit ProgressEstimate(std::uint32_t blockBytes = 128) : blockBytes_(blockBytes) {}

    // The blocks start going at `seconds`: the first block's time counts
    // from here. Without it the pace is known from the second block on.
    void Start(double seconds);
    // Block `block` (counted from 1) of `blocks` is confirmed at `seconds`.
    void Block(std::uint32_t block, std::uint32_t blocks, double seconds);

    std::uint32_t LastBlock() const { return block_; }
    std::uint32_t Blocks() const { return blocks_; }
    // Bytes of the confirmed blocks.
    std::uint64_t Bytes() const { return std::uint64_t{block_} * blockBytes_; }
    // Bytes per second at the recent pace; empty until two points are known.
    std::optional<double> BytesPerSecond() const;
    // Seconds from the last confirmed block to the last block at the recent
    // pace; 0 once every block is confirmed, empty while the pace is unknown.
    std::optional<double> SecondsLeft() const;

  private:
    struct Point {
        std::uint32_t block;
        double seconds;
    };
    std::optional<double> BlocksPerSecond() const;

    std::uint32_t blockBytes_;
    std::uint32_t block_ = 0;
    std::uint32_t blocks_ = 0;
    std::deque<Point> points_;
};

// A span of time as the operator reads it: "0 с", "42 с", "1 мин 5 с",
// "75 мин 0 с". Rounded to whole seconds.
std::string DurationText(double seconds);

}  // namespace gl7
