/*
 * Drives the simulator's SimDevice model on a FakeSerial's virtual clock. It turns the model's
 * outgoing frames into timed byte arrivals for the host, and the host's bytes into model input.
 * FakeSerial calls RunUntil and Received. RunUntil advances the model's clock now_, in seconds,
 * with at most one frame on the line in sending_. Received first catches up to the bytes' time and
 * then drops the bytes when the two speeds do not match. Frames the device takes are decoded by
 * Record into counters and block lists for tests to check. The device attaches itself in the
 * constructor and attaches nullptr in the destructor.
 */
#include "tests/support/SimulatedDevice.h"

#include <algorithm>
#include <cmath>

namespace gl7::test {
namespace {

// Marks for the bytes the device puts on the line: a frame of the idle or
// acknowledge stream is cut off when the host speaks, as gl7sim cuts it.
constexpr int kStreamTag = 1;
// Answer bytes carry their own tag; Take retracts only bytes with the stream tag.
constexpr int kAnswerTag = 2;
constexpr double kStepSeconds = 0.001;

FakeSerial::Micros ToMicros(double seconds) {
    // Rounds to the nearest microsecond: 0.0015 s becomes 1500.
    return std::llround(seconds * 1e6);
}

}  // namespace

SimulatedDevice::SimulatedDevice(FakeSerial& serial, sim::SimOptions options)
    : serial_(serial), options_(std::move(options)), model_(options_, image_, log_) {
    // The model's clock starts at the fake's current time, converted from microseconds to seconds.
    now_ = static_cast<double>(serial_.Now()) / 1e6;
    serial_.Attach(this);
}

SimulatedDevice::~SimulatedDevice() {
    serial_.Attach(nullptr);
}

void SimulatedDevice::Start(sim::Outgoing frame) {
    const std::uint32_t baud = model_.Baud();
    // Each byte takes ten bit times: at 9600 baud that is about 1.04 ms, so a 137-byte frame lasts
    // about 143 ms.
    const double byteTime = 10.0 / baud;
    const double lineTime = static_cast<double>(frame.bytes.size()) * byteTime;
    // A lost frame, or a host at a non-matching speed, receives nothing, yet the device still
    // spends the frame's line time sending it.
    const bool heard = !frame.lost && sim::SpeedsMatch(serial_.HostBaud(), baud);
    double doneAt = now_ + lineTime;
    if (frame.stream) {
        if (heard) {
            // Stream bytes arrive one every byteTime from now, tagged so that Take can withdraw
            // them when the host speaks.
            serial_.Arrive(frame.bytes, ToMicros(now_), ToMicros(byteTime), kStreamTag);
        }
    } else if (options_.pace && !options_.answerAtOnce) {
        if (heard) {
            // A paced answer arrives whole once its line time has passed.
            serial_.Arrive(frame.bytes, ToMicros(doneAt), 0, kAnswerTag);
        }
    } else {
        // Otherwise the answer lands at once and the device is free again immediately.
        doneAt = now_;
        if (heard) {
            serial_.Arrive(frame.bytes, ToMicros(now_), 0, kAnswerTag);
        }
    }
    sending_ = Sending{std::move(frame), doneAt};
}

void SimulatedDevice::RunUntil(Micros until) {
    const double end = static_cast<double>(until) / 1e6;
    for (;;) {
        model_.Tick(now_);
        if (sending_) {
            // A frame still on the line past `end` holds the clock at end; the next call resumes
            // from there.
            if (sending_->doneAt > end) {
                now_ = std::max(now_, end);
                return;
            }
            now_ = std::max(now_, sending_->doneAt);
            // The model learns that the frame ended at its own finish time, not at `end`.
            model_.FrameSent(sending_->frame, now_);
            sending_.reset();
            continue;
        }
        if (auto frame = model_.NextFrame(now_)) {
            Start(std::move(*frame));
            continue;
        }
        // Small steps while idle, so that the model's own timers (a frame
        // that stopped coming, the speed reset after leaving programming
        // mode) act on time.
        double next = std::min(model_.NextDue(now_), now_ + kStepSeconds);
        // A due time at or before now would stall the loop, so the clock is forced forward by one
        // step.
        if (next <= now_) {
            next = now_ + kStepSeconds;
        }
        // std::max keeps now_ from going back when `end` lies before it.
        if (next > end) {
            now_ = std::max(now_, end);
            return;
        }
        now_ = next;
    }
}

void SimulatedDevice::Take(const std::vector<std::uint8_t>& bytes, std::uint32_t hostBaud) {
    Record(bytes);
    // Record runs first, so each frame the device takes is counted whatever the model does with
    // it.
    model_.Receive(bytes.data(), bytes.size(), now_, hostBaud);
    // Only a running stream is cut off; an answer already scheduled stays.
    if (sending_ && sending_->frame.stream && model_.Receiving()) {
        // The device stops its stream when the host speaks.
        serial_.Retract(kStreamTag, ToMicros(now_));
        sending_.reset();
    }
}

void SimulatedDevice::Received(const std::vector<std::uint8_t>& bytes, Micros at,
                               std::uint32_t hostBaud) {
    // Catching up first puts the model at the bytes' arrival time before it hears them.
    RunUntil(at);
    if (!sim::SpeedsMatch(hostBaud, model_.Baud())) {
        return;  // garbage to the device's UART
    }
    Take(bytes, hostBaud);
}

void SimulatedDevice::Inject(const std::vector<std::uint8_t>& frame) {
    // Inject skips the speed check and passes the device's own baud as the host's.
    RunUntil(serial_.Now());
    Take(frame, model_.Baud());
}

void SimulatedDevice::Record(const std::vector<std::uint8_t>& frame) {
    const auto address = [&](std::size_t at) {
        // Little-endian 32-bit value: bytes 01 20 00 00 give 0x2001.
        return frame[at] | (frame[at + 1] << 8) | (frame[at + 2] << 16) |
               (static_cast<std::uint32_t>(frame[at + 3]) << 24);
    };
    // A 137-byte frame with 0x92 in byte 2 has its address in bytes 3-6 and 128 data bytes in
    // 8-135.
    if (frame.size() == 137 && frame[2] == 0x92) {
        Block block{address(3), {}};
        std::copy(frame.begin() + 8, frame.begin() + 136, block.data.begin());
        blocks_.push_back(block);
    } else if (frame.size() == 138 && frame[0] == options_.busAddress && frame[2] == 0xFF &&
               frame[3] == 0xFF) {
        Block block{address(4), {}};
        std::copy(frame.begin() + 9, frame.begin() + 137, block.data.begin());
        blocks_.push_back(block);
    } else if (frame.size() == 5 && frame[2] == 0x80) {
        ++startFrames_;
    } else if (frame.size() == 5 && frame[2] == 0x8F) {
        ++exitFrames_;
    } else if (frame.size() == 6 && frame[2] == 0x9C) {
        // The speed request is the 16-bit little-endian value in bytes 3-4: 80 25 gives 0x2580
        // (9600). Frames of any other shape are not recorded.
        speedRequests_.push_back(static_cast<std::uint16_t>(frame[3] | (frame[4] << 8)));
    }
}

}  // namespace gl7::test
