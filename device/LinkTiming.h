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
// at 10417 baud); the floor of 200 ms covers a slow flash write at the fast
// speeds, where a frame takes only a few milliseconds. A device that answers
// at all answers well within it; one that does not has lost the frame or its
// answer, and waiting longer cannot help.
std::int64_t QuietTimeMs(std::int32_t baud);

// How long to listen at one speed for a controller's frame when looking for
// the speed it is at. It sends its frames back to back or with gaps of up to
// 20 ms, so a whole frame comes well within this.
inline constexpr std::int64_t kListenMs = 250;

}  // namespace gl7
