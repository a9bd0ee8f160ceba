/*
 * Runs the simulated device's protocol without any I/O. Host bytes collect in rx_ and are parsed
 * either as controller-link frames (sync byte, length, payload, checksum) or as fixed 138-byte
 * RS-485 block frames. Accepted frames change the state or queue Outgoing answers in answers_.
 * Each answer gets a notBefore time built from the line time, the turnaround and one-at-a-time
 * block writing. The caller polls NextDue and NextFrame, sends what comes out, and then reports it
 * through FrameSent. FrameSent advances the stream timer, switches speed and counts answered
 * blocks toward the silent, vanish and exit triggers.
 */
#include "sim/SimDevice.h"

#include <algorithm>
#include <cmath>

namespace gl7::sim {
namespace {

constexpr std::uint8_t kSync = 0xD3;
// A frame whose bytes stop coming for this long is dropped.
constexpr double kRxGiveUp = 0.020;
constexpr double kBaudResetDelay = 0.2;
// No device answers the instant a frame ends: it turns its line around first
// (a pty delivers the frame at once; --answer-at-once leaves this out).
constexpr double kTurnaround = 0.002;

// Sums the first `count` bytes modulo 256. For example, D3+02+00+00 gives D5, the idle frame's
// last byte, and D3+02+80+00 = 0x155 wraps to 55.
std::uint8_t Sum(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    return sum;
}

// The checksum covers every byte already present, the sync or bus address byte included.
std::vector<std::uint8_t> WithChecksum(std::vector<std::uint8_t> bytes) {
    bytes.push_back(Sum(bytes, bytes.size()));
    return bytes;
}

// Reads four bytes starting at `at`, least significant first; the caller must supply at least at+4
// bytes. The top byte is widened before its 24-bit shift so it cannot land in int's sign bit.
std::uint32_t AddressAt(const std::vector<std::uint8_t>& frame, std::size_t at) {
    return frame[at] | (frame[at + 1] << 8) | (frame[at + 2] << 16) |
           (static_cast<std::uint32_t>(frame[at + 3]) << 24);
}

}  // namespace

// The tolerance is 2% of the device's speed: at 115200 a host speed from 112896 to 117504 matches.
// A device speed of 0 never matches.
bool SpeedsMatch(std::uint32_t hostBaud, std::uint32_t deviceBaud) {
    const double host = hostBaud;
    const double device = deviceBaud;
    return device > 0 && std::fabs(host - device) / device <= 0.02;
}

SimDevice::SimDevice(const SimOptions& options, FlashImage& image, SimLog& log)
    : options_(options), image_(image), log_(log), baud_(options.startBaud), random_(options.seed) {
    switch (options.start) {
        case StartState::Idle:
            state_ = State::Idle;
            break;
        case StartState::Programming:
            state_ = State::Programming;
            break;
        case StartState::Silent:
            state_ = State::Silent;
            break;
    }
}

// Bus answers carry the addressed device's byte in `bus`, so a device added through AddBusDevice
// gets its own image. Controller writes use bus 0 and fall to the main image unless a device was
// added at address 0.
void SimDevice::WriteFlash(double now, const FlashWrite& write) {
    const auto other = others_.find(write.bus);
    FlashImage& image = other == others_.end() ? image_ : *other->second;
    const std::size_t beyond = image.Write(write.address, write.data.data(), write.data.size());
    if (beyond > 0) {
        log_.Event(now, "beyond_flash", {{"address", write.address}, {"bytes", beyond}});
    }
}

// Counts ten bit times per byte (start, eight data, stop): a 137-byte block at 115200 baud takes
// 1370/115200 ≈ 11.9 ms. A speed of 0 counts as no time.
double SimDevice::LineTime(std::size_t bytes, std::uint32_t baud) const {
    return baud == 0 ? 0 : static_cast<double>(bytes) * 10.0 / baud;
}

// For example, with pacing a 5-byte frame at 9600 baud is ready 50/9600 ≈ 5.2 ms plus 2 ms after
// `now`.
double SimDevice::ReadyToAnswer(std::size_t frameBytes, double now, std::uint32_t hostBaud) const {
    if (options_.answerAtOnce) {
        return now;
    }
    // On a real line the host's frame takes its line time to arrive; a pty
    // delivers it at once.
    return now + (options_.pace ? LineTime(frameBytes, hostBaud) : 0) + kTurnaround;
}

void SimDevice::SetState(State state, double now) {
    if (state_ != state) {
        state_ = state;
        // The names follow the enumerators' order Idle, Programming, Silent. A log entry is
        // written only on an actual change.
        const char* names[] = {"idle", "programming", "silent"};
        log_.Event(now, "state", {{"state", names[static_cast<int>(state)]}});
    }
}

void SimDevice::Receive(const std::uint8_t* data, std::size_t count, double now,
                        std::uint32_t hostBaud) {
    // A silent device discards host bytes, so nothing is parsed and Tick never finds a partial
    // frame.
    if (state_ == State::Silent) {
        return;
    }
    rx_.insert(rx_.end(), data, data + count);
    // Updated on every arrival, so Tick's give-up time runs from the latest byte rather than from
    // the frame's start.
    lastRx_ = now;
    if (options_.mode == SimMode::Auto) {
        ParseAuto(now, hostBaud);
    } else {
        ParseBus(now, hostBaud);
    }
}

void SimDevice::Tick(double now) {
    // The speed falls back only if the device is still idle when the time comes. A start frame
    // cancels the reset by setting baudResetAt_ to -1.
    if (baudResetAt_ >= 0 && now >= baudResetAt_) {
        baudResetAt_ = -1;
        if (state_ == State::Idle && baud_ != options_.startBaud) {
            baud_ = options_.startBaud;
            log_.Event(now, "speed", {{"device_baud", baud_}});
        }
    }
    // For example, half a block followed by 25 ms of silence is logged as incomplete and dropped.
    // Setting streamFrom_ to now lets the idle or ack stream resume at once.
    if (!rx_.empty() && now - lastRx_ > kRxGiveUp) {
        log_.Frame(now, "rx", "incomplete", rx_);
        rx_.clear();
        streamFrom_ = now;
    }
}

void SimDevice::ParseAuto(double now, std::uint32_t hostBaud) {
    for (;;) {
        // Everything before the first sync byte is noise. With no sync byte at all, `sync` is
        // end() and the whole buffer goes.
        const auto sync = std::find(rx_.begin(), rx_.end(), kSync);
        if (sync != rx_.begin()) {
            log_.Frame(now, "rx", "noise", std::vector<std::uint8_t>(rx_.begin(), sync));
            rx_.erase(rx_.begin(), sync);
        }
        if (rx_.size() < 2) {
            return;
        }
        // The length byte counts the bytes between itself and the checksum. A start frame with
        // length 2 is 5 bytes, a speed request with length 3 is 6, and a block with length 0x86 is
        // 137.
        const std::size_t total = rx_[1] + 3u;
        if (rx_.size() < total) {
            return;
        }
        std::vector<std::uint8_t> frame(rx_.begin(), rx_.begin() + static_cast<long>(total));
        if (rx_[1] == 0 || Sum(frame, total - 1) != frame.back()) {
            log_.Frame(now, "rx", "bad_checksum", frame);
            // Only the sync byte is dropped, so a real frame starting inside the rejected bytes is
            // still found on the next pass.
            rx_.erase(rx_.begin());  // look for the next sync byte
            continue;
        }
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(total));
        HandleAutoFrame(frame, now, hostBaud);
    }
}

void SimDevice::HandleAutoFrame(const std::vector<std::uint8_t>& frame, double now,
                                std::uint32_t hostBaud) {
    const std::uint8_t command = frame[2];
    // The answer time for this frame. It also becomes streamFrom_, so the stream pauses until the
    // device would have taken the frame.
    const double received = ReadyToAnswer(frame.size(), now, hostBaud);
    if (command == 0x80 && frame.size() == 5) {
        log_.Frame(now, "rx", "start", frame);
        SetState(State::Programming, now);
        streamFrom_ = received;
        baudResetAt_ = -1;
    } else if (command == 0x8F && frame.size() == 5) {
        log_.Frame(now, "rx", "exit", frame);
        if (state_ == State::Programming) {
            ++programmingExits_;
        }
        SetState(State::Idle, now);
        streamFrom_ = received;
        // Out of programming mode the controller goes back to the start
        // speed, after the host has heard it idle at the negotiated one.
        if (baud_ != options_.startBaud) {
            baudResetAt_ = now + kBaudResetDelay;
        }
    } else if (command == 0x9C && frame.size() == 6 && state_ == State::Programming) {
        log_.Frame(now, "rx", "speed_request", frame);
        // Speeds travel in tens of baud, least significant byte first, and the answer's value
        // times ten becomes baudAfter. With Refuse the device answers its own speed rounded to
        // tens, for example 115200 gives 11520, so the line stays put.
        const std::uint16_t asked = static_cast<std::uint16_t>(frame[3] | (frame[4] << 8));
        std::uint16_t answer = asked;
        if (options_.speedAnswer == SpeedAnswer::Refuse) {
            answer = static_cast<std::uint16_t>((baud_ + 5) / 10);
        } else if (options_.speedAnswer == SpeedAnswer::Value) {
            answer = options_.speedValue;
        }
        Outgoing out;
        out.bytes = WithChecksum({kSync, 0x03, 0x9C, static_cast<std::uint8_t>(answer & 0xFF),
                                  static_cast<std::uint8_t>(answer >> 8)});
        out.kind = "speed_answer";
        out.notBefore = received;
        // The speed changes in FrameSent once the answer is sent, even when the answer is marked
        // lost.
        out.baudAfter = answer * 10u;
        out.lost = options_.loseSpeedAnswer;
        Answer(std::move(out));
    } else if (command == 0x92 && frame.size() == 137 && frame[7] == 0x80 &&
               state_ == State::Programming) {
        ++blocksReceived_;
        std::uint32_t address = AddressAt(frame, 3);
        log_.Frame(now, "rx", "block", frame);
        std::vector<std::uint8_t> data(frame.begin() + 8, frame.begin() + 136);
        if (blocksReceived_ == options_.echoDiffersBlock) {
            // FlashWrite is built after this change, so the flipped bit reaches the flash as well
            // as the echo.
            data[0] ^= 0x01;  // a bit changed on its way into the flash
        }
        FlashWrite write{0, address, data};
        if (blocksReceived_ == options_.wrongAnswerBlock) {
            // Only the echoed address changes; `write` already holds the true address. The
            // counters compare with blocksReceived_, which counts from 1.
            address -= 128;  // the previous block's address
        }
        std::vector<std::uint8_t> echo = {kSync,
                                          0x86,
                                          0x93,
                                          static_cast<std::uint8_t>(address),
                                          static_cast<std::uint8_t>(address >> 8),
                                          static_cast<std::uint8_t>(address >> 16),
                                          static_cast<std::uint8_t>(address >> 24),
                                          0x80};
        echo.insert(echo.end(), data.begin(), data.end());
        Outgoing out;
        out.bytes = WithChecksum(std::move(echo));
        out.kind = "block_answer";
        // Block answers wait for BlockWritten, so consecutive blocks are due one write time apart.
        out.notBefore = BlockWritten(received);
        out.write = std::move(write);
        out.answersBlock = true;
        out.lost = blocksReceived_ == options_.loseBlockAnswer;
        Answer(std::move(out));
    } else {
        log_.Frame(now, "rx", "ignored", frame);
    }
}

void SimDevice::ParseBus(double now, std::uint32_t hostBaud) {
    // Layout: bus address E8 or E9, 0x87, FF FF, four address bytes, 0x01, 128 data bytes, and a
    // checksum: 9 + 128 + 1 = 138 bytes.
    constexpr std::size_t kFrame = 138;
    for (;;) {
        std::size_t start = 0;
        // An E8 or E9 as the last buffered byte is kept as a possible start, because its next byte
        // has not arrived yet.
        while (start < rx_.size() && !((rx_[start] == 0xE8 || rx_[start] == 0xE9) &&
                                       (start + 1 >= rx_.size() || rx_[start + 1] == 0x87))) {
            ++start;
        }
        if (start > 0) {
            log_.Frame(
                now, "rx", "noise",
                std::vector<std::uint8_t>(rx_.begin(), rx_.begin() + static_cast<long>(start)));
            rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(start));
        }
        if (rx_.size() < kFrame) {
            return;
        }
        std::vector<std::uint8_t> frame(rx_.begin(), rx_.begin() + kFrame);
        if (Sum(frame, kFrame - 1) != frame.back() || frame[2] != 0xFF || frame[3] != 0xFF ||
            frame[8] != 0x01) {
            log_.Frame(now, "rx", "bad_checksum", frame);
            rx_.erase(rx_.begin());
            continue;
        }
        rx_.erase(rx_.begin(), rx_.begin() + kFrame);
        // Frames for addresses nobody here holds are consumed without an answer, as on a shared
        // bus.
        if (frame[0] != options_.busAddress && others_.count(frame[0]) == 0) {
            log_.Frame(now, "rx", "other_address", frame);
            continue;
        }
        ++blocksReceived_;
        const std::uint32_t address = AddressAt(frame, 4);
        log_.Frame(now, "rx", "block", frame);
        std::uint8_t from = frame[0];  // the device addressed answers
        if (blocksReceived_ == options_.wrongAnswerBlock) {
            // The answer carries the other address, but the flash write below still uses frame[0].
            from = from == 0xE8 ? 0xE9 : 0xE8;  // another device answers; ours stays quiet
        }
        Outgoing out;
        out.bytes = WithChecksum({from, 0x07, 0xFF, 0x00, static_cast<std::uint8_t>(address),
                                  static_cast<std::uint8_t>(address >> 8),
                                  static_cast<std::uint8_t>(address >> 16),
                                  static_cast<std::uint8_t>(address >> 24), 0x01});
        out.kind = "bus_answer";
        out.notBefore = BlockWritten(ReadyToAnswer(kFrame, now, hostBaud));
        out.write =
            FlashWrite{frame[0], address, std::vector<std::uint8_t>(&frame[9], &frame[9] + 128)};
        out.answersBlock = true;
        out.lost = blocksReceived_ == options_.loseBlockAnswer;
        Answer(std::move(out));
    }
}

double SimDevice::BlockWritten(double ready) {
    // For example, ready at 1.000 s, busyUntil_ at 1.003 s and a 5 ms write time give 1.008 s. A
    // block never starts writing before the previous one ends.
    busyUntil_ = std::max(ready, busyUntil_) + options_.writeTimeMs / 1000.0;
    return busyUntil_;
}

void SimDevice::Answer(Outgoing frame) {
    // Faults are applied when an answer is queued, so framesSent_ counts answers in queue order
    // and stream frames when they are built.
    ApplyFaults(frame);
    answers_.push_back(std::move(frame));
}

std::vector<std::uint8_t> SimDevice::Noise() {
    std::vector<std::uint8_t> noise;
    std::uniform_int_distribution<int> byte(0, 255);
    while (static_cast<int>(noise.size()) < options_.noiseBytes) {
        const auto b = static_cast<std::uint8_t>(byte(random_));
        // The sync byte and both bus address bytes are excluded, so noise cannot start a frame for
        // either parser.
        if (b != kSync && b != 0xE8 && b != 0xE9) {
            noise.push_back(b);
        }
    }
    return noise;
}

void SimDevice::ApplyFaults(Outgoing& frame) {
    ++framesSent_;
    // For example, with dropEvery 3 every third frame loses its middle byte: a 5-byte frame loses
    // index 2. Corruption comes afterwards, so one frame can be both dropped and corrupted.
    if (options_.dropEvery > 0 && framesSent_ % options_.dropEvery == 0 && frame.bytes.size() > 2) {
        frame.bytes.erase(frame.bytes.begin() + static_cast<long>(frame.bytes.size() / 2));
        frame.kind += "+dropped";
    }
    if (options_.corruptEvery > 0 && framesSent_ % options_.corruptEvery == 0 &&
        frame.bytes.size() > 2) {
        // Byte 1 is the length in controller frames and the 0x07 marker in bus answers.
        frame.bytes[1] ^= 0x5A;
        frame.kind += "+corrupted";
    }
    if (options_.noiseBytes > 0) {
        const std::vector<std::uint8_t> noise = Noise();
        frame.bytes.insert(frame.bytes.begin(), noise.begin(), noise.end());
    }
}

bool SimDevice::ShouldVanish(double now) const {
    return vanishAt_ >= 0 && now >= vanishAt_;
}

std::optional<Outgoing> SimDevice::NextFrame(double now) {
    // Once vanishing is scheduled or exit is set, nothing more is sent, even before the vanish
    // time.
    if (vanishAt_ >= 0 || exit_) {
        return std::nullopt;
    }
    if (!answers_.empty()) {
        // Answers leave in queue order; only the head's time is checked.
        if (answers_.front().notBefore > now) {
            return std::nullopt;
        }
        Outgoing out = std::move(answers_.front());
        answers_.pop_front();
        if (out.write) {
            // The block reaches the flash when its answer is taken, whether or not the host will
            // see it.
            WriteFlash(now, *out.write);
        }
        log_.Frame(now, "tx", out.lost ? out.kind + "+lost" : out.kind, out.bytes);
        return out;
    }
    // The stream runs only on the controller link, when the device is not silent and no partial
    // frame is pending, and not before streamFrom_.
    if (options_.mode != SimMode::Auto || state_ == State::Silent || !rx_.empty() ||
        now < streamFrom_) {
        return std::nullopt;
    }
    Outgoing out;
    out.stream = true;
    if (state_ == State::Idle) {
        out.bytes = {kSync, 0x02, 0x00, 0x00, 0xD5};
        out.kind = "idle";
    } else {
        out.bytes = {kSync, 0x02, 0x80, 0x00, 0x55};
        out.kind = "ack";
    }
    ApplyFaults(out);
    // Unless logStream is set, a run of identical stream frames logs only its first one.
    if (options_.logStream || out.kind != lastStreamKind_) {
        log_.Frame(now, "tx", out.kind, out.bytes);
        lastStreamKind_ = out.kind;
    }
    return out;
}

double SimDevice::NextDue(double now) const {
    if (!answers_.empty()) {
        return answers_.front().notBefore;
    }
    if (options_.mode == SimMode::Auto && state_ != State::Silent && rx_.empty()) {
        // A stream frame is due now, or when the pause after the last frame or received frame
        // ends.
        return std::max(now, streamFrom_);
    }
    // Nothing is pending, so one second ahead serves as the caller's longest wait.
    return now + 1.0;
}

void SimDevice::FrameSent(const Outgoing& frame, double now) {
    if (frame.stream) {
        // Stream frames are spaced by the frame gap. After an answer the stream may resume at
        // once, and clearing lastStreamKind_ makes its next frame show in the log.
        streamFrom_ = now + options_.frameGapMs / 1000.0;
    } else {
        streamFrom_ = now;
        lastStreamKind_.clear();
    }
    if (frame.baudAfter != 0 && frame.baudAfter != baud_) {
        baud_ = frame.baudAfter;
        log_.Event(now, "speed", {{"device_baud", baud_}});
    }
    if (frame.answersBlock) {
        ++blocksAnswered_;
        // Each trigger compares for equality, so it fires once, at exactly that count of answered
        // blocks.
        if (blocksAnswered_ == options_.silentAfterBlocks) {
            SetState(State::Silent, now);
        }
        if (blocksAnswered_ == options_.vanishAfterBlocks) {
            // The 50 ms delay leaves time for the host to read the answer before the line
            // disappears.
            vanishAt_ = now + 0.05;  // once the host has read the answer
        }
        if (blocksAnswered_ == options_.exitAfterBlocks) {
            exit_ = true;
        }
    }
}

}  // namespace gl7::sim
