/*
 * Simulates serial ports in virtual microseconds. Every call is logged as an Event with the clock
 * at that moment, and bytes scheduled by Arrive or made by an attached device wait in incoming_ in
 * arrival order. Read consumes those bytes and moves the clock on by the configured timeouts,
 * while Sleep is the other way time passes. Only one port can be open, and calls succeed only with
 * the handle Open returned. The query helpers filter the log for assertions.
 */
#include "tests/support/FakeSerial.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "serial/PortNames.h"

namespace gl7::test {

// Registers or replaces the options for a port number; Open consults them.
void FakeSerial::AddPort(int number, PortOptions options) {
    ports_[number] = options;
}

void FakeSerial::Arrive(const std::vector<std::uint8_t>& bytes, Micros at, Micros spacing,
                        int tag) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte i arrives at at + i × spacing: three bytes at 1000 with spacing 100 land at 1000,
        // 1100 and 1200.
        incoming_.push_back({at + static_cast<Micros>(i) * spacing, bytes[i], tag});
    }
    // stable_sort keeps bytes due at the same moment in the order they were added, so one frame's
    // bytes stay ahead of a later frame's.
    std::stable_sort(incoming_.begin(), incoming_.end(),
                     [](const Incoming& a, const Incoming& b) { return a.at < b.at; });
}

void FakeSerial::Retract(int tag, Micros after) {
    // Drops only that tag's bytes due strictly after the given moment; those due at or before it
    // stay readable.
    std::erase_if(incoming_, [&](const Incoming& in) { return in.tag == tag && in.at > after; });
}

std::vector<FakeSerial::Event> FakeSerial::EventsOf(Event::Kind kind) const {
    std::vector<Event> out;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(out),
                 [kind](const Event& e) { return e.kind == kind; });
    return out;
}

std::vector<std::uint32_t> FakeSerial::Sleeps() const {
    std::vector<std::uint32_t> out;
    for (const Event& e : EventsOf(Event::Sleep)) {
        out.push_back(e.milliseconds);
    }
    return out;
}

std::vector<std::uint32_t> FakeSerial::SetStateBauds() const {
    std::vector<std::uint32_t> out;
    for (const Event& e : EventsOf(Event::SetState)) {
        out.push_back(e.baud);
    }
    return out;
}

std::vector<std::string> FakeSerial::OpenedPaths() const {
    std::vector<std::string> out;
    for (const Event& e : EventsOf(Event::Open)) {
        out.push_back(e.path);
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> FakeSerial::Written() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const Event& e : events_) {
        if (e.kind == Event::Write) {
            out.push_back(e.bytes);
        }
    }
    return out;
}

PortHandleType FakeSerial::Open(const std::string& path) {
    Event event{Event::Open, now_};
    event.path = path;
    // Logged before any check, so failed opens appear in OpenedPaths too.
    events_.push_back(event);
    const auto number = PortNumberOfName(path);
    // A name that is not a port gives NoSuchPort with error number 0; a valid name while another
    // port is open gives HeldByAnother.
    if (!number || open_ != kNoPort) {
        // One port at a time: a second open finds it held.
        SetOpenError(
            {number ? PortOpenFailure::HeldByAnother : PortOpenFailure::NoSuchPort, 0, path});
        return kNoPort;
    }
    const auto port = ports_.find(*number);
    if (port == ports_.end()) {
        // A valid port name that was never added fails with ENOENT.
        SetOpenError({PortOpenFailure::NoSuchPort, ENOENT, path});
        return kNoPort;
    }
    const PortOpenFailure failure =
        port->second.held ? PortOpenFailure::HeldByAnother : port->second.failure;
    if (failure != PortOpenFailure::None) {
        SetOpenError({failure, 0, path});
        return kNoPort;
    }
    SetOpenError({});
    openNumber_ = *number;
    // Handles grow with each open, so a handle from an earlier open never matches open_ again.
    open_ = nextHandle_++;
    return open_;
}

bool FakeSerial::GetState(PortHandleType port, SerialControlBlock& settings) {
    events_.push_back({Event::GetState, now_});
    if (port != open_) {
        return false;
    }
    settings = settings_;
    return true;
}

bool FakeSerial::SetState(PortHandleType port, const SerialControlBlock& settings) {
    Event event{Event::SetState, now_};
    event.baud = settings.BaudRate;
    // The baud is logged even when the change is then refused.
    events_.push_back(event);
    if (port != open_ || ports_[openNumber_].refusesSettings) {
        return false;
    }
    settings_ = settings;
    return true;
}

bool FakeSerial::SetupQueues(PortHandleType port, std::uint32_t, std::uint32_t) {
    events_.push_back({Event::SetupQueues, now_});
    return port == open_;
}

bool FakeSerial::SetTimeouts(PortHandleType port, const CommTimeouts& timeouts) {
    events_.push_back({Event::SetTimeouts, now_});
    if (port != open_) {
        return false;
    }
    timeouts_ = timeouts;
    return true;
}

bool FakeSerial::Purge(PortHandleType port) {
    events_.push_back({Event::Purge, now_});
    if (!Usable(port)) {
        return false;
    }
    // The device is run up to now first, so bytes it would have sent by now are discarded too;
    // bytes due later survive.
    RunDevice(now_);
    while (!incoming_.empty() && incoming_.front().at <= now_) {
        incoming_.pop_front();
    }
    return true;
}

IoResult FakeSerial::Read(PortHandleType port, std::uint8_t* buffer, std::size_t count) {
    if (onRead) {
        // The hook receives the count of reads made before this one.
        onRead(reads_);
    }
    // A wait that never ends is a test's fault or the code's: fail loudly
    // instead of filling the memory with recorded reads.
    if (++reads_ > readLimit) {
        throw WaitNeverEnded("FakeSerial: more than " + std::to_string(readLimit) +
                             " reads; a wait never ended");
    }
    Event event{Event::Read, now_};
    event.asked = count;
    IoResult result;
    if (!Usable(port) || failReads_ > 0) {
        result.failed = true;
        // Injected failures are used up one per call and report EIO, as does a vanished port; any
        // other unusable handle gives EBADF.
        result.errorNumber = vanished_ || failReads_ > 0 ? EIO : EBADF;
        failReads_ = std::max(0, failReads_ - 1);
        events_.push_back(event);
        return result;
    }
    // Timeouts are in milliseconds and the clock in microseconds: multiplier 2, count 10 and
    // constant 50 put the deadline 70 ms = 70000 µs ahead.
    const Micros total = now_ + 1000 * (static_cast<Micros>(timeouts_.ReadTotalTimeoutMultiplier) *
                                            static_cast<Micros>(count) +
                                        timeouts_.ReadTotalTimeoutConstant);
    Micros lastByte = 0;
    while (result.count < count) {
        Micros limit = total;
        // After the first byte, a non-zero interval timeout caps the deadline at that many
        // milliseconds after the last byte.
        if (result.count > 0 && timeouts_.ReadIntervalTimeout != 0) {
            limit = std::min(total,
                             lastByte + 1000 * static_cast<Micros>(timeouts_.ReadIntervalTimeout));
        }
        if (device_ != nullptr) {
            // The device acts in small steps, so that what it sends after
            // this read has ended is still up to it.
            const Micros step = std::min(limit, now_ + kDeviceStep);
            RunDevice(step);
            if (incoming_.empty() || incoming_.front().at > step) {
                // With no byte by the end of the step the clock jumps to it; the read ends only
                // once the limit is reached.
                now_ = std::max(now_, step);
                if (now_ >= limit) {
                    break;
                }
                continue;
            }
        }
        // No byte due by the limit, so the clock moves to the limit and the read returns what it
        // has, possibly nothing.
        if (incoming_.empty() || std::max(incoming_.front().at, now_) > limit) {
            now_ = std::max(now_, limit);
            break;
        }
        // A byte that arrived earlier is taken at the current time; the clock never moves back.
        now_ = std::max(incoming_.front().at, now_);
        lastByte = now_;
        buffer[result.count++] = incoming_.front().byte;
        event.bytes.push_back(incoming_.front().byte);
        incoming_.pop_front();
    }
    events_.push_back(event);
    return result;
}

IoResult FakeSerial::Write(PortHandleType port, const std::uint8_t* data, std::size_t count) {
    Event event{Event::Write, now_};
    // Logged before the port check, so Written includes the bytes of failed writes.
    event.bytes.assign(data, data + count);
    events_.push_back(event);
    IoResult result;
    if (!Usable(port)) {
        result.failed = true;
        result.errorNumber = vanished_ ? EIO : EBADF;
        return result;
    }
    result.count = count;
    if (device_ != nullptr) {
        // The device is brought up to now before it sees the bytes; onWrite runs after it.
        RunDevice(now_);
        device_->Received(event.bytes, now_, settings_.BaudRate);
    }
    if (onWrite) {
        onWrite(event.bytes);
    }
    return result;
}

void FakeSerial::Close(PortHandleType port) {
    events_.push_back({Event::Close, now_});
    // Closing a stale handle is logged but leaves the open port open.
    if (port == open_) {
        open_ = kNoPort;
    }
}

void FakeSerial::Sleep(std::uint32_t milliseconds) {
    Event event{Event::Sleep, now_};
    event.milliseconds = milliseconds;
    events_.push_back(event);
    // The clock advances by whole milliseconds, and the device then acts up to the new time.
    now_ += 1000 * static_cast<Micros>(milliseconds);
    RunDevice(now_);
}

}  // namespace gl7::test
