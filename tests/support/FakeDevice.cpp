/*
 * Plays the device side of a FakeSerial: the constructor points the serial's write and read hooks
 * at this object, so it sees every frame written and every read. Answers to written frames are
 * queued kAnswerDelay after the write time. In controller mode, a read that finds nothing pending
 * gets an idle or acknowledge frame at once. The hooks capture this, so the device must stay at
 * one address as long as the serial may call them.
 */
#include "tests/support/FakeDevice.h"

namespace gl7::test {
namespace {

constexpr FakeSerial::Micros kAnswerDelay = 1000;

// Adds bytes modulo 256: {0xFF, 0x02} gives 0x01; replies end with this sum.
std::uint8_t Sum(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t sum = 0;
    for (auto b : bytes) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    return sum;
}

}  // namespace

FakeDevice::FakeDevice(FakeSerial& serial, Mode mode, std::uint8_t busAddress)
    : serial_(serial), mode_(mode), busAddress_(busAddress) {
    serial_.onWrite = [this](const std::vector<std::uint8_t>& frame) { OnWrite(frame); };
    serial_.onRead = [this](int) { OnRead(); };
}

void FakeDevice::OnRead() {
    // Nothing is added while earlier bytes are pending, so repeated reads never pile up frames.
    if (mode_ != Mode::Controller || silent || serial_.Pending() > 0) {
        return;
    }
    if (programming) {
        // The last byte is the wrapped sum of the four before it: 0xD3 + 0x02 + 0x80 = 0x155, kept
        // as 0x55.
        serial_.ArriveNow({0xD3, 0x02, 0x80, 0x00, 0x55});
    } else {
        serial_.ArriveNow({0xD3, 0x02, 0x00, 0x00, 0xD5});
    }
}

void FakeDevice::OnWrite(const std::vector<std::uint8_t>& frame) {
    if (silent || frame.size() < 3) {
        return;
    }
    const auto later = serial_.Now() + kAnswerDelay;
    if (mode_ == Mode::Bus) {
        // Only 138-byte frames starting with this device's address are answered; others are
        // dropped without reply.
        if (frame.size() == 138 && frame[0] == busAddress_) {
            Block data;
            std::copy(frame.begin() + 9, frame.begin() + 137, data.begin());
            // Bytes 4 to 7 hold the block address, least significant first; the reply echoes them
            // unchanged.
            const std::uint32_t address = frame[4] | (frame[5] << 8) | (frame[6] << 16) |
                                          (static_cast<std::uint32_t>(frame[7]) << 24);
            blocks.emplace_back(address, data);
            serial_.Arrive({busAddress_, 7, 0xFF, 0, frame[4], frame[5], frame[6], frame[7], 1, 0}, later);
        }
        return;
    }
    const std::uint8_t command = frame[2];
    if (command == 0x80) {
        ++startFrames;
        programming = true;
    } else if (command == 0x8F) {
        ++exitFrames;
        programming = false;
    } else if (command == 0x9C && programming) {
        // The requested speed, low byte first.
        const auto asked = static_cast<std::uint16_t>(frame[3] | (frame[4] << 8));
        speedRequests.push_back(asked);
        if (const auto answer = speedAnswer(asked)) {
            std::vector<std::uint8_t> reply = {0xD3, 0x03, 0x9C, static_cast<std::uint8_t>(*answer & 0xFF),
                                               static_cast<std::uint8_t>(*answer >> 8)};
            reply.push_back(Sum(reply));
            serial_.Arrive(reply, later);
        }
    } else if (command == 0x92 && frame.size() == 137 && programming) {
        Block data;
        std::copy(frame.begin() + 8, frame.begin() + 136, data.begin());
        std::uint32_t address = frame[3] | (frame[4] << 8) | (frame[5] << 16) |
                                (static_cast<std::uint32_t>(frame[6]) << 24);
        blocks.emplace_back(address, data);
        // blocks.size() is already this block's 1-based number, so a value of 1 spoils the first
        // echo; only the echoed address moves back 128, the stored block keeps the true one.
        if (static_cast<int>(blocks.size()) == wrongAnswerAtBlock) {
            address -= 128;
        }
        std::vector<std::uint8_t> echo(136);
        echo[0] = 0xD3;
        echo[1] = 0x86;
        echo[2] = 0x93;
        for (int k = 0; k < 4; ++k) {
            echo[3 + k] = static_cast<std::uint8_t>(address >> (8 * k));
        }
        echo[7] = 0x80;
        std::copy(data.begin(), data.end(), echo.begin() + 8);
        // 136 bytes plus the sum make a 137-byte echo.
        echo.push_back(Sum(echo));
        serial_.Arrive(echo, later);
    }
}

}  // namespace gl7::test
