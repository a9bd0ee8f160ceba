#pragma once

#include <cstdint>

namespace gl7 {

// How long a wait for the device's answer may hear nothing that answers it
// before the attempt counts as not confirmed, at a line speed of `baud`.
//
// The longest exchange on the link is a block frame (138 bytes on the bus)
// going out and the answer coming back. write() returns long before a frame
// is on a real wire, so the wait begins up to one frame time before the
// device has the whole frame; then the device writes its flash and turns the
// line around. Twenty frame times leave a wide margin over all of that (2.6 s
// at 10417 baud); the floor of 200 ms covers a quick flash write at the fast
// speeds, where a frame takes only a few milliseconds. A device whose flash
// is slower than that is waited for longer by AnswerPatience.
std::int64_t QuietTimeMs(std::int32_t baud);

// How long to listen at one speed for a controller's frame when looking for
// the speed it is at. It sends its frames back to back or with gaps of up to
// 20 ms, so a whole frame comes well within this; a controller heard to
// pause longer between its frames is listened to for longer.
inline constexpr std::int64_t kListenMs = 250;

// The longest pause between a controller's frames that the link learns;
// longer ones are taken for a controller that fell silent.
inline constexpr std::int64_t kLongestFramePeriodMs = 2000;

// The longest the link waits for an answer before it sends again.
inline constexpr std::int64_t kLongestPatienceMs = 8000;

// How long to wait for the answer to a block before sending it again.
//
// The real flash's write time is not known (a sector erase can take hundreds
// of milliseconds), so the wait starts at the line's quiet time and doubles,
// up to kLongestPatienceMs, each time a device lets it pass; a device that then
// answers well inside the wait for a run of blocks brings it back down a step.
// A slow device is written, only more slowly, and an answer lost now and then
// costs one quiet time.
class AnswerPatience {
  public:
    // The wait at line speed `baud`.
    std::int64_t Ms(std::int32_t baud) const;
    // No answer came within Ms(baud).
    void TimedOut(std::int32_t baud);
    // An answer began `latencyMs` after its frame went out, at `baud`.
    void Answered(std::int64_t latencyMs, std::int32_t baud);

  private:
    // Answers well inside the wait, in a row, that bring it down a step.
    static constexpr int kQuickAnswersToRelax = 8;
    int doublings_ = 0;
    int quickAnswers_ = 0;
};

}  // namespace gl7
