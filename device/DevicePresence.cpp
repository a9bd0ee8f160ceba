#include "device/DevicePresence.h"

#include <algorithm>
#include <cstring>

#include "core/DeviceConstants.h"
#include "device/Frames.h"
#include "device/LinkTiming.h"
#include "serial/PortNames.h"

namespace gl7 {

DevicePresence::DevicePresence(SerialService& serial) : serial_(serial), access_(port_, serial) {
    port_.PortHandle = kNoPort;
}

DevicePresence::~DevicePresence() {
    Close();
}

bool DevicePresence::Open(const std::string& portEntry) {
    Close();
    failure_ = 0;
    windowFill_ = 0;
    port_.PortBaud = kStartBaud;
    port_.PortName =
        IsDevicePath(portEntry) ? portEntry : std::string(kDevicePathPrefix) + portEntry;
    if (!access_.OpenCommPort()) {
        // A port that would not take the start speed could not hear the
        // controller: as good as one that did not open.
        Close();
        return false;
    }
    access_.ApplyLinkTimeouts();
    return true;
}

void DevicePresence::Close() {
    access_.CloseCommPort();
}

bool DevicePresence::ReadSome(std::size_t& got) {
    got = 0;
    if (!IsOpen()) {
        return false;
    }
    const IoResult result = serial_.Read(port_.PortHandle, buffer_, sizeof buffer_);
    if (result.failed) {
        failure_ = result.errorNumber;
        return false;
    }
    got = result.count;
    return true;
}

bool DevicePresence::Listen(std::size_t& got, int& frames) {
    frames = 0;
    const std::int64_t before = serial_.ClockMs();
    if (!ReadSome(got)) {
        return false;
    }
    if (got == 0) {
        // Only time spent in reads that heard nothing counts as silence: a
        // thread that the machine kept from running for a while has not
        // heard the controller pause.
        if (silentSinceMs_ < 0) {
            silentSinceMs_ = before;
        }
    } else {
        frames = CountFrames(got);
        // A pause lies between two of the controller's frames; a silence
        // longer than any controller's pause is one unplugged and another
        // plugged in.
        const std::int64_t pause = silentSinceMs_ < 0 ? 0 : serial_.ClockMs() - silentSinceMs_;
        if (frames > 0 && heardFrame_ && pause <= kLongestFramePeriodMs) {
            longestPauseMs_ = std::max(longestPauseMs_, pause);
        }
        heardFrame_ = heardFrame_ || frames > 0;
        silentSinceMs_ = -1;
    }
    return true;
}

std::int64_t DevicePresence::SilentMs() const {
    return silentSinceMs_ < 0 ? 0 : serial_.ClockMs() - silentSinceMs_;
}

int DevicePresence::CountFrames(std::size_t got) {
    int frames = 0;
    for (std::size_t i = 0; i < got; ++i) {
        if (windowFill_ == sizeof window_) {
            std::memmove(window_, window_ + 1, sizeof window_ - 1);
            --windowFill_;
        }
        window_[windowFill_++] = buffer_[i];
        if (windowFill_ == sizeof window_ &&
            (std::equal(kIdleFrame.begin(), kIdleFrame.end(), window_) ||
             std::equal(kAcknowledgeFrame.begin(), kAcknowledgeFrame.end(), window_))) {
            ++frames;
            windowFill_ = 0;
        }
    }
    return frames;
}

DevicePresence::Wait DevicePresence::WaitForArrival(const std::function<bool()>& stop) {
    longestPauseMs_ = 0;
    heardFrame_ = false;
    windowFill_ = 0;
    silentSinceMs_ = -1;
    std::int64_t firstFrameMs = -1;
    for (;;) {
        if (stop && stop()) {
            return Wait::Stopped;
        }
        std::size_t got = 0;
        int frames = 0;
        if (!Listen(got, frames)) {
            return Wait::PortFailed;
        }
        if (frames == 0) {
            continue;
        }
        const std::int64_t now = serial_.ClockMs();
        // Frames too far apart are no one controller's stream: a stray
        // frame (a contact bouncing as the plug goes in) is forgotten.
        if (firstFrameMs >= 0 && now - firstFrameMs > kLongestFramePeriodMs) {
            firstFrameMs = -1;
            longestPauseMs_ = 0;
        }
        if (firstFrameMs < 0 && frames == 1) {
            firstFrameMs = now;
            continue;
        }
        return Wait::Happened;
    }
}

DevicePresence::Wait DevicePresence::WaitForDeparture(const std::function<bool()>& stop) {
    windowFill_ = 0;
    heardFrame_ = false;
    silentSinceMs_ = -1;
    for (;;) {
        if (stop && stop()) {
            return Wait::Stopped;
        }
        std::size_t got = 0;
        int frames = 0;
        if (!Listen(got, frames)) {
            return Wait::PortFailed;
        }
        if (got == 0 && SilentMs() >= GoneAfterMs()) {
            return Wait::Happened;
        }
    }
}

std::int64_t DevicePresence::GoneAfterMs() const {
    return std::clamp(3 * longestPauseMs_, minimumGoneAfterMs_,
                      std::max(minimumGoneAfterMs_, kLongestGoneAfterMs));
}

}  // namespace gl7
