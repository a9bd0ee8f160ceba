// Telling a controller plugged in and unplugged from what it sends, on the
// fake serial service's virtual clock.
#include <vector>

#include <gtest/gtest.h>

#include "device/DevicePresence.h"
#include "device/Frames.h"
#include "tests/support/FakeSerial.h"

namespace gl7 {
namespace {

using Micros = test::FakeSerial::Micros;
constexpr Micros kMs = 1000;

class DevicePresenceTest : public ::testing::Test {
  protected:
    DevicePresenceTest() {
        serial_.AddPort(3);
        serial_.readLimit = 100000;
    }

    // `count` idle frames, one every `periodMs`, from `fromMs` on, each
    // frame's bytes 1 ms apart as at the start speed.
    void IdleFrames(Micros fromMs, int count, Micros periodMs) {
        const std::vector<std::uint8_t> frame(kIdleFrame.begin(), kIdleFrame.end());
        for (int i = 0; i < count; ++i) {
            serial_.Arrive(frame, (fromMs + i * periodMs) * kMs, kMs);
        }
    }
    // A controller streaming idle frames back to back from `fromMs` to `toMs`.
    void Streaming(Micros fromMs, Micros toMs) { IdleFrames(fromMs, int((toMs - fromMs) / 5), 5); }

    test::FakeSerial serial_;
    DevicePresence presence_{serial_};
};

TEST_F(DevicePresenceTest, OpensAtTheStartSpeedWithTheLinkTimeouts) {
    ASSERT_TRUE(presence_.Open("COM3"));
    EXPECT_EQ(serial_.HostBaud(), static_cast<std::uint32_t>(kStartBaud));
    EXPECT_EQ(serial_.Timeouts(), kLinkTimeouts);
    presence_.Close();
    EXPECT_FALSE(serial_.IsOpen());
    EXPECT_FALSE(presence_.Open("COM4"));
    EXPECT_EQ(presence_.OpenError().cause, PortOpenFailure::NoSuchPort);
}

// A controller arrives when its stream is heard, not at a stray frame that
// comes alone (a contact bouncing as the plug goes in).
TEST_F(DevicePresenceTest, ArrivalIsAStreamOfFramesNotAStrayOne) {
    ASSERT_TRUE(presence_.Open("COM3"));
    IdleFrames(1000, 1, 0);
    serial_.Arrive({0x00, 0xD3, 0x02}, 3000 * kMs, kMs);  // noise
    Streaming(7000, 8000);
    EXPECT_EQ(presence_.WaitForArrival({}), DevicePresence::Wait::Happened);
    EXPECT_GE(serial_.Now(), 7000 * kMs);
    EXPECT_LT(serial_.Now(), 7200 * kMs);
}

// Unplugged is silence for long enough: the minimum after a streaming
// controller, three of its pauses after one that pauses between frames;
// never while it still sends. The silence before it was plugged in is no
// pause of its own.
TEST_F(DevicePresenceTest, DepartureIsSilenceLongerThanTheControllersPauses) {
    struct Case {
        Micros pluggedInAtMs;
        Micros periodMs;  // between two frames' starts
        Micros goneAfterMs;
    };
    for (const Case c : {Case{0, 5, DevicePresence::kDefaultGoneAfterMs}, Case{0, 1000, 2900},
                         Case{1500, 5, DevicePresence::kDefaultGoneAfterMs}}) {
        SCOPED_TRACE(testing::Message() << c.pluggedInAtMs << " " << c.periodMs);
        test::FakeSerial serial;
        serial.AddPort(3);
        serial.readLimit = 100000;
        DevicePresence presence(serial);
        const std::vector<std::uint8_t> frame(kIdleFrame.begin(), kIdleFrame.end());
        const int frames = static_cast<int>(8000 / c.periodMs);
        for (int i = 0; i < frames; ++i) {
            serial.Arrive(frame, (c.pluggedInAtMs + i * c.periodMs) * kMs, kMs);
        }
        const Micros lastByteMs = c.pluggedInAtMs + (frames - 1) * c.periodMs + 4;
        ASSERT_TRUE(presence.Open("COM3"));
        ASSERT_EQ(presence.WaitForArrival({}), DevicePresence::Wait::Happened);
        ASSERT_EQ(presence.WaitForDeparture({}), DevicePresence::Wait::Happened);
        const Micros silentMs = serial.Now() / kMs - lastByteMs;
        EXPECT_GE(silentMs, c.goneAfterMs);
        EXPECT_LT(silentMs, c.goneAfterMs * 13 / 10 + 150);
    }
}

// Every wait ends at the caller's word within a pass, and at a failed read.
TEST_F(DevicePresenceTest, WaitsEndWhenStoppedOrWhenThePortFails) {
    ASSERT_TRUE(presence_.Open("COM3"));
    int asked = 0;
    const auto stopAtTen = [&asked] { return ++asked > 10; };
    EXPECT_EQ(presence_.WaitForArrival(stopAtTen), DevicePresence::Wait::Stopped);
    EXPECT_LT(serial_.Now(), 10 * 101 * kMs);
    Streaming(serial_.Now() / kMs, serial_.Now() / kMs + 3000);
    asked = 0;
    EXPECT_EQ(presence_.WaitForDeparture(stopAtTen), DevicePresence::Wait::Stopped);

    serial_.FailNextReads(1);
    EXPECT_EQ(presence_.WaitForDeparture({}), DevicePresence::Wait::PortFailed);
    EXPECT_NE(presence_.FailureErrorNumber(), 0);
    presence_.Close();
    EXPECT_EQ(presence_.WaitForArrival({}), DevicePresence::Wait::PortFailed);
}

}  // namespace
}  // namespace gl7
