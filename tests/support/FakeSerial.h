#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/SerialService.h"

namespace gl7::test {

// A serial service with a virtual clock, for tests of the device link and the
// runs. Incoming bytes are scripted with arrival times; outgoing bytes, reads,
// purges and pauses are recorded with the time they happened. Time-outs and
// pauses advance the clock at once, so "a silent line returns after 11 reads"
// or "100 ms before every block" is checked exactly and instantly.
class FakeSerial : public SerialService {
  public:
    using Micros = std::int64_t;

    // Thrown when a wait has made more reads than `readLimit`: a wait that
    // never ends fails loudly instead of filling the memory with records.
    struct WaitNeverEnded : std::logic_error {
        using std::logic_error::logic_error;
    };

    struct PortOptions {
        bool refusesSettings = false;  // SetState fails (a speed its driver can't make)
        bool held = false;             // another program has it: Open fails
        // Open fails for this reason (held sets HeldByAnother).
        PortOpenFailure failure = PortOpenFailure::None;
    };

    // A device at the far end of the line, run on the fake's clock: it is
    // told what the host writes, and puts what it sends on the line with
    // Arrive. The fake never lets it run ahead of the host by more than a
    // step, so that it can react to every frame as a real device would.
    class Device {
      public:
        virtual ~Device() = default;
        // Lets the device act up to `until`.
        virtual void RunUntil(Micros until) = 0;
        // The host wrote `bytes` at `at`, its line at `hostBaud`.
        virtual void Received(const std::vector<std::uint8_t>& bytes, Micros at,
                              std::uint32_t hostBaud) = 0;
    };
    static constexpr Micros kDeviceStep = 100;

    struct Event {
        enum Kind {
            Open,
            Close,
            GetState,
            SetState,
            SetupQueues,
            SetTimeouts,
            Purge,
            Read,
            Write,
            Sleep
        };
        Event(Kind k, Micros t) : kind(k), at(t) {}
        Kind kind;
        Micros at;                        // when it started
        std::string path;                 // Open
        std::vector<std::uint8_t> bytes;  // Write: sent; Read: received
        std::size_t asked = 0;            // Read: bytes asked for
        std::uint32_t milliseconds = 0;   // Sleep
        std::uint32_t baud = 0;           // SetState
    };

    // --- the devices ---
    // Port COMn exists (opened as COMn, \\.\COMn or \\.\Comn).
    void AddPort(int number) { AddPort(number, PortOptions{}); }
    void AddPort(int number, PortOptions options);
    // From now on every read and write fails, as when an adapter is unplugged.
    void Vanish() { vanished_ = true; }

    // --- the line ---
    // `bytes` arrive one after another, the first at `at`, then every `spacing`.
    // A `tag` other than 0 marks them for Retract.
    void Arrive(const std::vector<std::uint8_t>& bytes, Micros at, Micros spacing = 0, int tag = 0);
    // Takes back the bytes marked `tag` that have not arrived by `after`.
    void Retract(int tag, Micros after);
    void ArriveNow(const std::vector<std::uint8_t>& bytes) { Arrive(bytes, now_); }
    std::size_t Pending() const { return incoming_.size(); }
    // Called with each frame written, after it is recorded: a scripted device.
    std::function<void(const std::vector<std::uint8_t>&)> onWrite;
    // Called before each read: lets a test act at a chosen pass.
    std::function<void(int readIndex)> onRead;
    // Plays the far end; nothing when null.
    void Attach(Device* device) { device_ = device; }
    // The next `count` reads fail with EIO; the port itself stays usable.
    void FailNextReads(int count) { failReads_ = count; }
    int readLimit = 1'000'000;

    // --- what happened ---
    Micros Now() const { return now_; }
    std::int64_t ClockMs() const override { return now_ / 1000; }
    void Advance(Micros by) { now_ += by; }
    const std::vector<Event>& Events() const { return events_; }
    std::vector<Event> EventsOf(Event::Kind kind) const;
    // One field of the events of a kind, in order: each pause's length, each
    // line setting's speed, each opened path.
    std::vector<std::uint32_t> Sleeps() const;
    std::vector<std::uint32_t> SetStateBauds() const;
    std::vector<std::string> OpenedPaths() const;
    std::vector<std::vector<std::uint8_t>> Written() const;
    int ReadCount() const { return reads_; }
    bool IsOpen() const { return open_ != kNoPort; }
    // The speed the host's side of the line is set to (it stays across opens).
    std::uint32_t HostBaud() const { return settings_.BaudRate; }
    const SerialControlBlock& Settings() const { return settings_; }
    const CommTimeouts& Timeouts() const { return timeouts_; }

    // --- SerialService ---
    PortHandleType Open(const std::string& path) override;
    bool GetState(PortHandleType port, SerialControlBlock& settings) override;
    bool SetState(PortHandleType port, const SerialControlBlock& settings) override;
    bool SetupQueues(PortHandleType port, std::uint32_t inputBytes,
                     std::uint32_t outputBytes) override;
    bool SetTimeouts(PortHandleType port, const CommTimeouts& timeouts) override;
    bool Purge(PortHandleType port) override;
    IoResult Read(PortHandleType port, std::uint8_t* buffer, std::size_t count) override;
    IoResult Write(PortHandleType port, const std::uint8_t* data, std::size_t count) override;
    void Close(PortHandleType port) override;
    void Sleep(std::uint32_t milliseconds) override;

  private:
    struct Incoming {
        Micros at;
        std::uint8_t byte;
        int tag;
    };
    // Lets the device act up to `until`.
    void RunDevice(Micros until) {
        if (device_ != nullptr) {
            device_->RunUntil(until);
        }
    }
    bool Usable(PortHandleType port) const {
        return port == open_ && open_ != kNoPort && !vanished_;
    }

    Micros now_ = 0;
    std::map<int, PortOptions> ports_;
    int openNumber_ = 0;
    PortHandleType open_ = kNoPort;
    PortHandleType nextHandle_ = 100;
    bool vanished_ = false;
    std::deque<Incoming> incoming_;  // ordered by arrival
    std::vector<Event> events_;
    int reads_ = 0;
    int failReads_ = 0;
    Device* device_ = nullptr;
    SerialControlBlock settings_{9600, 8, Parity::None, StopBits::One, false};
    CommTimeouts timeouts_;
};

}  // namespace gl7::test
