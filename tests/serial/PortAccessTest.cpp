/*
 * Drives PortAccess against a FakeSerial whose ports are added per test, and checks both sides of
 * each call. One side is the fields PortAccess leaves in SharedState: handle, name, number,
 * settings text, timeouts and last open error. The other is what the fake recorded: paths opened,
 * SetState and Close events, and the settings and timeouts applied. Every fixture test starts from
 * ApplyStartDefaults, so the handle begins at 0 rather than kNoPort. The last test checks the
 * fake's own read time-out arithmetic, which the link tests depend on.
 */
#include "serial/PortAccess.h"

#include <gtest/gtest.h>

#include "core/StartupChoices.h"
#include "serial/PortOpenFailureText.h"
#include "tests/support/FakeSerial.h"

namespace gl7 {
namespace {

using test::FakeSerial;
using Event = FakeSerial::Event;

class PortAccessTest : public ::testing::Test {
  protected:
    PortAccessTest() { ApplyStartDefaults(state_); }

    // Declared before access_, so access_ is built over an already constructed state and fake; the
    // start defaults are applied afterwards, in the constructor body.
    SharedState state_;
    FakeSerial serial_;
    PortAccess access_{state_, serial_};
};

TEST_F(PortAccessTest, ScanListsPortsThatOpenInOrderAndLeavesNoneOpen) {
    serial_.AddPort(12);
    serial_.AddPort(3);
    serial_.AddPort(5, {.refusesSettings = true});
    serial_.AddPort(7, {.held = true});

    // Every number is tried. Only ports that open and accept the settings are listed, and they
    // come sorted by number, not in the order added: 5 refuses the settings and 7 is held.
    EXPECT_EQ(access_.ScanPorts(), (std::vector<std::string>{"COM3", "COM12"}));
    EXPECT_EQ(state_.PortHandle, kNoPort);
    EXPECT_FALSE(serial_.IsOpen());
    // The scan leaves PortNumber at the last number tried, 255, with no handle open.
    EXPECT_EQ(state_.PortNumber, 255);

    const auto paths = serial_.OpenedPaths();
    // One open attempt per number from 1 to 255, each at the index one below its number, so COM3
    // sits at index 2.
    ASSERT_EQ(paths.size(), 255u);
    EXPECT_EQ(paths[2], "\\\\.\\Com3");
    EXPECT_EQ(paths[11], "\\\\.\\Com12");
    // The port that refused 10417 baud was opened, tried and closed again.
    EXPECT_EQ(serial_.EventsOf(Event::SetState).size(), 3u);
    // Ports 3, 12 and 5 each opened, were set and were closed; held port 7 never opened, so it
    // adds neither event.
    EXPECT_EQ(serial_.EventsOf(Event::Close).size(), 3u);
}

TEST_F(PortAccessTest, NoPortsGiveAnEmptyList) {
    EXPECT_TRUE(access_.ScanPorts().empty());
    EXPECT_EQ(state_.PortHandle, kNoPort);
}

TEST_F(PortAccessTest, OpenResults) {
    serial_.AddPort(1);
    serial_.AddPort(2, {.refusesSettings = true});

    state_.PortName = "\\\\.\\COM1";
    state_.PortBaud = 500000;
    EXPECT_TRUE(access_.OpenCommPort());
    // PortBaud is turned into this text, and both the stored PortDcb and the port's applied
    // settings match it.
    EXPECT_EQ(state_.DcbText, "baud=500000 parity=n data=8 stop=1 octs=off");
    EXPECT_EQ(serial_.Settings().BaudRate, 500000u);
    EXPECT_EQ(state_.PortDcb.BaudRate, 500000u);
    access_.CloseCommPort();

    // The driver refuses: false, and the port stays open.
    state_.PortName = "\\\\.\\COM2";
    EXPECT_FALSE(access_.OpenCommPort());
    EXPECT_NE(state_.PortHandle, kNoPort);
    EXPECT_TRUE(serial_.IsOpen());
    access_.CloseCommPort();

    // The builder cannot read the text: true, nothing applied.
    state_.PortName = "\\\\.\\COM1";
    state_.PortBaud = -1;
    const auto setsBefore = serial_.EventsOf(Event::SetState).size();
    // A baud of -1 gives text the builder rejects. OpenCommPort still reports success but skips
    // SetState, so the fake keeps the 500000 applied earlier.
    EXPECT_TRUE(access_.OpenCommPort());
    EXPECT_EQ(serial_.EventsOf(Event::SetState).size(), setsBefore);
    EXPECT_EQ(serial_.Settings().BaudRate, 500000u);
    access_.CloseCommPort();

    // No such port.
    state_.PortName = "\\\\.\\COM9";
    // COM9 was never added, so the open fails and no handle remains.
    EXPECT_FALSE(access_.OpenCommPort());
    EXPECT_EQ(state_.PortHandle, kNoPort);
}

TEST_F(PortAccessTest, AFailedOpenKeepsItsCauseForTheOperator) {
    serial_.AddPort(2, {.failure = PortOpenFailure::PermissionDenied});
    access_.OpenChosenPort("COM2");
    EXPECT_EQ(state_.PortHandle, kNoPort);
    // The cause of the failed open stays on the access object for later reporting, and the handle
    // is back at kNoPort.
    EXPECT_EQ(access_.LastOpenError().cause, PortOpenFailure::PermissionDenied);
    const std::string text = PortOpenFailureText(access_.LastOpenError());
#ifndef _WIN32
    EXPECT_NE(text.find("dialout"), std::string::npos) << text;  // how to fix it
#endif
    EXPECT_NE(text.find("COM2"), std::string::npos) << text;  // which port
    EXPECT_STREQ(PortOpenFailureName(access_.LastOpenError().cause), "permission_denied");

    serial_.AddPort(3);
    access_.OpenChosenPort("COM3");
    // A later successful open resets the cause to None, which yields empty operator text.
    EXPECT_EQ(access_.LastOpenError().cause, PortOpenFailure::None);
    EXPECT_EQ(PortOpenFailureText(access_.LastOpenError()), "");
}

TEST_F(PortAccessTest, CloseIsHarmlessTwiceAndFromTheStartValue) {
    // ApplyStartDefaults leaves the handle at 0, not kNoPort; closing from that value must still
    // end at kNoPort.
    EXPECT_EQ(state_.PortHandle, 0);
    access_.CloseCommPort();
    EXPECT_EQ(state_.PortHandle, kNoPort);
    access_.CloseCommPort();
    EXPECT_EQ(state_.PortHandle, kNoPort);
}

TEST_F(PortAccessTest, ChosenPortOpensWithTheLinkTimeouts) {
    serial_.AddPort(12);
    access_.OpenChosenPort("COM12");
    access_.ApplyLinkTimeouts();
    EXPECT_EQ(state_.PortName, "\\\\.\\COM12");
    EXPECT_EQ(serial_.OpenedPaths(), (std::vector<std::string>{"\\\\.\\COM12"}));
    EXPECT_TRUE(serial_.IsOpen());
    // ApplyLinkTimeouts stores these five values in the state and applies them to the open port,
    // which also runs at 10417 baud.
    const CommTimeouts expected{2, 2, 1, 2, 2};
    EXPECT_EQ(state_.PortTimeouts, expected);
    EXPECT_EQ(serial_.Timeouts(), expected);
    EXPECT_EQ(serial_.Settings().BaudRate, 10417u);
}

TEST_F(PortAccessTest, ChosenPortThatDoesNotOpenLeavesNoPort) {
    access_.OpenChosenPort("COM4");
    access_.ApplyLinkTimeouts();
    EXPECT_EQ(state_.PortHandle, kNoPort);
    // With no port open, the timeouts are still recorded in the state.
    EXPECT_EQ(state_.PortTimeouts, (CommTimeouts{2, 2, 1, 2, 2}));
}

// The fake's reads keep the time-out rule exactly; the link's tests rely on it.
TEST(FakeSerialTest, ReadTimeoutRule) {
    FakeSerial serial;
    serial.AddPort(1);
    const auto port = serial.Open("COM1");
    serial.SetTimeouts(port, {2, 2, 1, 2, 2});
    std::uint8_t buffer[9];

    // Silent line: 2*N+1 ms.
    EXPECT_EQ(serial.Read(port, buffer, 1).count, 0u);
    // Now() counts microseconds: one byte on a silent line costs 2*1+1 = 3 ms.
    EXPECT_EQ(serial.Now(), 3000);
    EXPECT_EQ(serial.Read(port, buffer, 9).count, 0u);
    // Nine bytes cost 2*9+1 = 19 ms more.
    EXPECT_EQ(serial.Now(), 3000 + 19000);

    // A gap of more than 2 ms between two bytes ends the read after the first.
    serial.Arrive({1, 2}, serial.Now() + 500, 2500);
    const IoResult gap = serial.Read(port, buffer, 2);
    EXPECT_EQ(gap.count, 1u);
    // Byte 1 lands at 22.5 ms and byte 2 lands 2.5 ms later. The read gives up 2 ms after byte 1,
    // at 24.5 ms, and byte 2 stays waiting for the next read.
    EXPECT_EQ(serial.Now(), 22000 + 500 + 2000);
    // A gap of exactly 2 ms does not.
    serial.Arrive({3, 4}, 27000, 2000);
    EXPECT_EQ(serial.Read(port, buffer, 3).count, 3u);  // 2 at 25 ms, then 3 and 4 two ms apart
    EXPECT_EQ(serial.Now(), 29000);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[2], 4);

    serial.Vanish();
    // After Vanish, both reads and writes report failure instead of a count.
    EXPECT_TRUE(serial.Read(port, buffer, 1).failed);
    EXPECT_TRUE(serial.Write(port, buffer, 1).failed);
}

}  // namespace
}  // namespace gl7
