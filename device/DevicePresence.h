#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/SharedState.h"
#include "serial/PortAccess.h"
#include "serial/SerialService.h"

namespace gl7 {

// Whether a controller is plugged in at a port, told from what it sends of
// its own accord: while it is idle it sends idle frames at the start speed
// (acknowledge frames while in programming mode), and an unplugged one sends
// nothing at all. For production lines that write one device after another
// on the same port without the operator's word in between.
//
// The port is held open at the start speed while a wait goes on. Every wait
// polls: each pass is one read of at most about 0.1 s on a silent line, then
// the caller's `stop` is asked, so a stop from another thread ends any wait
// within a pass and nothing here can hang. A read that fails (the adapter was
// unplugged) ends the wait with PortFailed; the system's error number is kept.
//
// Not thread-safe: one thread uses one object; `stop` may look at flags that
// other threads set.
class DevicePresence {
  public:
    // The shortest silence that counts as the controller gone, unless its
    // frames are heard to come further apart (then three of its pauses).
    static constexpr std::int64_t kDefaultGoneAfterMs = 500;
    // The longest silence ever needed: a controller that pauses longer
    // between its frames is not told from an unplugged one.
    static constexpr std::int64_t kLongestGoneAfterMs = 6000;

    enum class Wait {
        Happened,    // the controller arrived, or went away
        Stopped,     // `stop` returned true first
        PortFailed,  // the port is not open, or a read failed
    };

    explicit DevicePresence(SerialService& serial);
    ~DevicePresence();
    DevicePresence(const DevicePresence&) = delete;
    DevicePresence& operator=(const DevicePresence&) = delete;

    // Opens the port list entry ("COM3") or device path at the start speed
    // with the link's time-outs. False when it did not open (OpenError says
    // why) or refused the line settings (then it is closed again).
    bool Open(const std::string& portEntry);
    void Close();
    bool IsOpen() const { return port_.PortHandle != kNoPort; }
    const PortOpenError& OpenError() const { return access_.LastOpenError(); }
    // The system's error number of the read that failed last; 0 when none.
    int FailureErrorNumber() const { return failure_; }

    // Until a controller is heard: two whole idle (or acknowledge) frames,
    // close enough together to be one controller's; the pause between them
    // is learnt for WaitForDeparture.
    Wait WaitForArrival(const std::function<bool()>& stop);
    // Until nothing at all has come for GoneAfterMs(). Any byte counts as the
    // controller still there, also one heard at another speed as noise.
    Wait WaitForDeparture(const std::function<bool()>& stop);

    // The silence that counts as the controller gone: the minimum, or three
    // of the longest pauses heard between its frames, whichever is longer.
    std::int64_t GoneAfterMs() const;
    void SetMinimumGoneAfterMs(std::int64_t ms) { minimumGoneAfterMs_ = ms; }

  private:
    // One read of what has come; false when it failed.
    bool ReadSome(std::size_t& got);
    // One read, with the silence it heard (or ended) and the pause learnt;
    // `frames`: the whole frames it completed.
    bool Listen(std::size_t& got, int& frames);
    std::int64_t SilentMs() const;
    // Feeds received bytes to the frame finder; counts whole frames heard.
    int CountFrames(std::size_t got);

    SerialService& serial_;
    PortState port_;
    PortAccess access_;
    int failure_ = 0;
    std::uint8_t buffer_[48] = {};
    std::uint8_t window_[5] = {};  // the last five bytes heard
    std::size_t windowFill_ = 0;
    std::int64_t silentSinceMs_ = -1;
    bool heardFrame_ = false;  // a whole frame came in this wait  // the first of the reads in a
                               // row that heard nothing
    std::int64_t longestPauseMs_ = 0;
    std::int64_t minimumGoneAfterMs_ = kDefaultGoneAfterMs;
};

}  // namespace gl7
