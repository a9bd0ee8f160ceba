#pragma once

#include <cstdint>

#include "core/RunObserver.h"
#include "serial/SerialService.h"

namespace gl7 {

// How long the device has sent nothing at all, measured on the serial
// service's clock (a fake service's virtual clock in tests). Each new whole
// second of silence is reported to the observer once, so the operator sees
// that the run waits for the device, and for how long.
class SilenceClock {
  public:
    SilenceClock(const SerialService& serial, RunObserver& observer)
        : serial_(serial), observer_(observer), lastByteMs_(serial.ClockMs()) {}

    // A byte came, or the time since the last one is not the device's to
    // answer for (the operator had a message box open).
    void Restart() {
        lastByteMs_ = serial_.ClockMs();
        reported_ = 0;
    }
    // Called on every pass of a wait: tells the observer when a new whole
    // second of silence has begun.
    void Report() {
        const auto seconds = static_cast<std::uint32_t>(SilentMs() / 1000);
        if (seconds > reported_) {
            reported_ = seconds;
            observer_.DeviceSilent(seconds);
        }
    }
    std::int64_t LastByteMs() const { return lastByteMs_; }
    std::int64_t SilentMs() const { return serial_.ClockMs() - lastByteMs_; }

  private:
    const SerialService& serial_;
    RunObserver& observer_;
    std::int64_t lastByteMs_;
    std::uint32_t reported_ = 0;
};

}  // namespace gl7
