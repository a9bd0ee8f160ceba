#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/FakeSerial.h"

namespace gl7::test {

// A scripted device behind a FakeSerial, for tests of whole runs in virtual
// time. In controller mode it streams idle or acknowledge frames back to back
// (a new frame is on the line whenever the host reads an empty line), answers
// start, exit, speed and block frames 1 ms after they are written, and keeps
// every block it was sent. In bus mode it answers block frames for its
// address with the address and 9 bytes.
class FakeDevice {
public:
    enum class Mode { Controller, Bus };
    using Block = std::array<std::uint8_t, 128>;

    FakeDevice(FakeSerial& serial, Mode mode, std::uint8_t busAddress = 0xE8);

    bool programming = false;   // controller: acknowledge frames instead of idle frames
    bool silent = false;        // sends nothing at all
    // The speed answer (units of 10 baud) to a request for `asked`; nothing: no answer.
    std::function<std::optional<std::uint16_t>(std::uint16_t asked)> speedAnswer =
        [](std::uint16_t asked) { return asked; };
    int wrongAnswerAtBlock = 0;  // 1-based: that block's echo names the previous address

    // Every block frame received, in order: its address and data.
    std::vector<std::pair<std::uint32_t, Block>> blocks;
    int startFrames = 0;
    int exitFrames = 0;
    std::vector<std::uint16_t> speedRequests;

private:
    void OnWrite(const std::vector<std::uint8_t>& frame);
    void OnRead();

    FakeSerial& serial_;
    Mode mode_;
    std::uint8_t busAddress_;
};

}  // namespace gl7::test
