#include "device/DeviceLink.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/StartupChoices.h"
#include "device/Frames.h"
#include "device/LinkTiming.h"
#include "serial/PortAccess.h"
#include "serial/PortOpenFailureText.h"
#include "tests/support/FakeSerial.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/SimulatedDevice.h"

namespace gl7 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::FakeSerial;
using Event = FakeSerial::Event;

const Bytes kIdle = {0xD3, 0x02, 0x00, 0x00, 0xD5};
const Bytes kAck = {0xD3, 0x02, 0x80, 0x00, 0x55};
const Bytes kStart = kAck;
const Bytes kExit = {0xD3, 0x02, 0x8F, 0x00, 0x64};

Bytes Repeat(const Bytes& frame, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// The start button's steps: the chosen port, then the link's time-outs.
void OpenLink(SharedState& state, FakeSerial& serial) {
    PortAccess access(state, serial);
    access.OpenChosenPort("COM1");
    access.ApplyLinkTimeouts();
}

// The kinds of `events` from the link's time-outs on: what the link did after
// the start button's steps had opened the port.
std::vector<Event::Kind> KindsAfterOpening(const std::vector<Event>& events,
                                           std::initializer_list<Event::Kind> wanted) {
    std::vector<Event::Kind> kinds;
    bool opened = false;
    for (const Event& e : events) {
        opened = opened || e.kind == Event::SetTimeouts;
        if (opened && std::find(wanted.begin(), wanted.end(), e.kind) != wanted.end()) {
            kinds.push_back(e.kind);
        }
    }
    return kinds;
}

// A line of its own for one case of a table: a copy of the fixture's state,
// the port open with the link's time-outs.
struct FreshLink {
    explicit FreshLink(const SharedState& base) : state(base) {
        serial.AddPort(1);
        OpenLink(state, serial);
    }
    SharedState state;
    FakeSerial serial;
    test::RecordingObserver feedback;
    DeviceLink link{state, serial, feedback};
};

class DeviceLinkTest : public ::testing::Test {
  protected:
    DeviceLinkTest() {
        ApplyStartDefaults(state_);
        state_.RetryLimit = 10;
        serial_.AddPort(1);
        OpenLink(state_, serial_);
        state_.Busy = true;
    }

    // The device answers a written frame equal to `frame` with `answer`, 1 ms later.
    void AnswerTo(const Bytes& frame, const Bytes& answer) {
        auto previous = serial_.onWrite;
        serial_.onWrite = [this, frame, answer, previous](const Bytes& written) {
            if (written == frame) {
                serial_.Arrive(answer, serial_.Now() + 1000, 100);
            } else if (previous) {
                previous(written);
            }
        };
    }
    // "Выйти" pressed before the read with index `readIndex`.
    void CancelAtRead(int readIndex) {
        serial_.onRead = [this, readIndex](int index) {
            if (index == readIndex) {
                state_.Busy = false;
            }
        };
    }
    void ClosePort() { PortAccess(state_, serial_).CloseCommPort(); }
    void ExpectRaises(bool (DeviceLink::*operation)(), const std::string& message) {
        try {
            (link_.*operation)();
            ADD_FAILURE() << "no error for " << message;
        } catch (const GeneralError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }

    SharedState state_;
    FakeSerial serial_;
    test::RecordingObserver feedback_;
    DeviceLink link_{state_, serial_, feedback_};
};

TEST_F(DeviceLinkTest, NoPortRaisesEachOperationsOwnMessage) {
    ClosePort();
    const std::pair<bool (DeviceLink::*)(), const char*> cases[] = {
        {&DeviceLink::ReadProg, "Ошибка чтения Com-порта в ReadProg."},
        {&DeviceLink::ReadNulNul,
         "Ошибка чтения в ReadNulNul. Не указан Com порт. Указан неисправный Com порт."},
        {&DeviceLink::SendStartProg, "Ошибка записи в SendStartProg. Потерян Com порт."},
        {&DeviceLink::SendExitProg, "Ошибка записи в SendExitProg. Потерян Com порт."},
        {&DeviceLink::ChangeSpeed, "Ошибка записи в SendStartProg. Потерян Com порт."},
        {&DeviceLink::WriteBlock, "Ошибка записи в WriteBlock. Потерян Com порт."},
        {&DeviceLink::WriteBlockLb5, "Ошибка записи в WriteBlock. Потерян Com порт."},
        {&DeviceLink::EnterProg, "Ошибка чтения Com-порта в ReadProg."},
    };
    for (const auto& [operation, message] : cases) {
        ExpectRaises(operation, message);
    }
    EXPECT_TRUE(serial_.Written().empty());
    EXPECT_EQ(serial_.ReadCount(), 0);
    // The leaving steps of the runs' clean-up return false instead.
    EXPECT_FALSE(link_.ExitProg());
    EXPECT_FALSE(link_.ExitProgLb5());
    EXPECT_TRUE(feedback_.statuses.empty());
}

TEST_F(DeviceLinkTest, LostPortRaisesInsteadOfSpinning) {
    serial_.Vanish();
    const std::pair<bool (DeviceLink::*)(), const char*> cases[] = {
        {&DeviceLink::ReadProg, "Ошибка чтения Com-порта в ReadProg."},
        {&DeviceLink::ReadNulNul,
         "Ошибка чтения в ReadNulNul. Не указан Com порт. Указан неисправный Com порт."},
        {&DeviceLink::SendStartProg, "Ошибка записи в SendStartProg. Потерян Com порт."},
        {&DeviceLink::SendExitProg, "Ошибка записи в SendExitProg. Потерян Com порт."},
        {&DeviceLink::WriteBlock, "Ошибка записи в WriteBlock. Потерян Com порт."},
        {&DeviceLink::EnterProg, "Ошибка чтения Com-порта в ReadProg."},
        {&DeviceLink::ExitProgLb5,
         "Ошибка чтения в ReadNulNul. Не указан Com порт. Указан неисправный Com порт."},
    };
    // The operation's own message, then why the port failed: an operator
    // told only "Потерян Com порт" cannot tell an unplugged adapter from a
    // driver fault.
    for (const auto& [operation, message] : cases) {
        ExpectRaises(operation, std::string(message) + "\r\n" + PortLostText(EIO));
    }
#ifndef _WIN32
    EXPECT_EQ(PortLostText(EIO), "Связь с портом потеряна: Input/output error.");
#endif
}

TEST_F(DeviceLinkTest, ReadProgFrames) {
    struct Case {
        const char* name;
        Bytes line;
        bool busy;
        bool result;
        int reads;
    };
    // Reads of the port: a frame's worth at a time.
    const Case cases[] = {
        {"acknowledge", kAck, true, true, 1},
        {"wrong checksum", {0xD3, 0x02, 0x80, 0x00, 0x54}, true, false, 1},
        {"idle frame, read whole", kIdle, true, false, 1},
        {"silent line", {}, true, false, 1},
        {"silent line, not busy", {}, false, false, 1},
        {"cut after the sync byte", {0xD3, 0x02, 0x80}, true, false, 2},
        {"noise, not busy", Bytes(40, 0x11), false, false, 3},
        {"noise then frame, busy",
         [] {
             Bytes b(30, 0x11);
             b.insert(b.end(), kAck.begin(), kAck.end());
             return b;
         }(),
         true, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLink line(state_);
        auto& [state, fresh, feedback, link] = line;
        state.Busy = c.busy;
        fresh.ArriveNow(c.line);
        EXPECT_EQ(link.ReadProg(), c.result);
        EXPECT_EQ(fresh.ReadCount(), c.reads);
        EXPECT_TRUE(feedback.statuses.empty());
    }
}

// The reader that wanted the one frame and read the other keeps it for the
// next reader, so that neither takes the head of a frame and the other its tail.
TEST_F(DeviceLinkTest, AFrameReadWholeIsKeptForTheNextReader) {
    serial_.ArriveNow(kIdle);
    EXPECT_FALSE(link_.ReadProg());
    const int reads = serial_.ReadCount();
    EXPECT_TRUE(link_.ReadNulNul());
    EXPECT_EQ(serial_.ReadCount(), reads) << "taken from what ReadProg read";
    EXPECT_EQ(feedback_.statuses, (std::vector<std::string>{"Обнаружен контроллер"}));

    serial_.ArriveNow(kAck);
    EXPECT_FALSE(link_.ReadNulNul());
    EXPECT_TRUE(link_.ReadProg());
    EXPECT_EQ(serial_.Pending(), 0u);

    // A kept frame is passed over by a reader of the same kind as its reader,
    // and never outlives a purge.
    serial_.ArriveNow(kAck);
    EXPECT_FALSE(link_.ReadNulNul());
    serial_.Purge(state_.PortHandle);
    state_.Busy = false;
    EXPECT_FALSE(link_.ReadNulNul());
    EXPECT_FALSE(link_.ReadProg());
}

TEST_F(DeviceLinkTest, StaleHalfOfAFrameIsSkippedByTheNextSyncWait) {
    serial_.ArriveNow(
        {0xD3, 0x02, 0x80, 0xD3, 0x02, 0x80, 0x00, 0x55, 0xD3, 0x02, 0x80, 0x00, 0x55});
    EXPECT_FALSE(link_.ReadProg());
    EXPECT_EQ(serial_.ReadCount(), 1);  // a frame's worth, its stale half passed over
    EXPECT_TRUE(link_.ReadProg());
    EXPECT_EQ(serial_.Pending(), 0u);
}

TEST_F(DeviceLinkTest, ReadNulNulPassCounts) {
    // Not busy on a silent line: exactly 11 reads.
    state_.Busy = false;
    EXPECT_FALSE(link_.ReadNulNul());
    EXPECT_EQ(serial_.ReadCount(), 11);

    // Not busy: it gives up at pass 11 even when that byte is the sync byte.
    serial_.ArriveNow(Bytes(10, 0x00));
    serial_.Arrive(kIdle, serial_.Now() + 100);
    const int before = serial_.ReadCount();
    EXPECT_FALSE(link_.ReadNulNul());
    EXPECT_EQ(serial_.ReadCount() - before, 11);

    // Busy: no limit; it waits until "Выйти" and then gives up by the count.
    state_.Busy = true;
    const int start = serial_.ReadCount();
    CancelAtRead(start + 200);
    EXPECT_FALSE(link_.ReadNulNul());
    EXPECT_EQ(serial_.ReadCount() - start, 201);
    EXPECT_TRUE(feedback_.statuses.empty());
}

TEST_F(DeviceLinkTest, ReadNulNulFindsTheIdleFrame) {
    serial_.Arrive(kIdle, 40000);  // after many silent reads
    EXPECT_TRUE(link_.ReadNulNul());
    EXPECT_EQ(feedback_.statuses, (std::vector<std::string>{"Обнаружен контроллер"}));

    // An idle frame missing a byte is no idle frame.
    serial_.ArriveNow({0xD3, 0x02, 0x00, 0xD5});
    state_.Busy = false;
    EXPECT_FALSE(link_.ReadNulNul());
    EXPECT_EQ(feedback_.statuses.size(), 1u);
}

TEST_F(DeviceLinkTest, StartAndExitFrames) {
    EXPECT_TRUE(link_.SendStartProg());
    EXPECT_TRUE(link_.SendExitProg());
    EXPECT_EQ(serial_.Written(), (std::vector<Bytes>{kStart, kExit}));
    EXPECT_EQ(feedback_.statuses,
              (std::vector<std::string>{"Включите ЖМ", "Выход из программирования..."}));
    EXPECT_EQ(feedback_.dispatches, 2);
}

TEST_F(DeviceLinkTest, EnterProgWithControllerInProgrammingModeSendsNothing) {
    serial_.ArriveNow(kAck);
    EXPECT_TRUE(link_.EnterProg());
    EXPECT_TRUE(serial_.Written().empty());
}

TEST_F(DeviceLinkTest, EnterProgSwitchesAnIdleControllerOn) {
    serial_.ArriveNow(Repeat(kIdle, 2));
    int starts = 0;
    serial_.onWrite = [&](const Bytes& frame) {
        // The controller takes the third start frame.
        if (frame == kStart && ++starts == 3) {
            serial_.Arrive(kAck, serial_.Now() + 1000);
        }
    };
    EXPECT_TRUE(link_.EnterProg());
    EXPECT_EQ(serial_.Written(), (std::vector<Bytes>(3, kStart)));
    EXPECT_EQ(serial_.Sleeps(), (std::vector<std::uint32_t>{5, 5, 5}));
    EXPECT_EQ(feedback_.statuses, (std::vector<std::string>{"Обнаружен контроллер", "Включите ЖМ",
                                                            "Включите ЖМ", "Включите ЖМ"}));
    // Each start frame follows its 5 ms pause.
    const auto& events = serial_.Events();
    for (std::size_t i = 1; i < events.size(); ++i) {
        if (events[i].kind == Event::Write) {
            EXPECT_EQ(events[i - 1].kind, Event::Sleep);
        }
    }
}

TEST_F(DeviceLinkTest, EnterProgEndsWhenCancelled) {
    CancelAtRead(30);  // a silent line
    EXPECT_FALSE(link_.EnterProg());
    EXPECT_TRUE(serial_.Written().empty());

    // Cancelled while sending start frames to an idle controller that never answers.
    state_.Busy = true;
    serial_.ArriveNow(Repeat(kIdle, 3));
    int starts = 0;
    serial_.onWrite = [&](const Bytes&) {
        if (++starts == 4) {
            state_.Busy = false;
        }
    };
    serial_.onRead = nullptr;
    EXPECT_FALSE(link_.EnterProg());
    EXPECT_EQ(starts, 4);
}

TEST_F(DeviceLinkTest, ExitProgLb5AtTheNormalEnd) {
    // The controller streams acknowledge frames back to back: the idle-frame
    // wait reads the first whole and leaves it to the acknowledge wait; the
    // second, still in the input when the exit frame went out, is no idle
    // frame, so the exit frame goes again, and then the controller is idle.
    serial_.Arrive(Repeat(kAck, 2), 0, 100);
    AnswerTo(kExit, Repeat(kIdle, 2));
    EXPECT_TRUE(link_.ExitProgLb5());
    EXPECT_EQ(serial_.Written(), (std::vector<Bytes>{kExit, kExit}));
    EXPECT_EQ(feedback_.statuses, (std::vector<std::string>{"Выход из программирования...",
                                                            "Выход из программирования...",
                                                            "Обнаружен контроллер", "Завершено"}));
}

TEST_F(DeviceLinkTest, ExitProgLb5WithAnIdleController) {
    serial_.ArriveNow(kIdle);
    EXPECT_TRUE(link_.ExitProgLb5());
    EXPECT_TRUE(serial_.Written().empty());
    EXPECT_EQ(feedback_.statuses, (std::vector<std::string>{"Обнаружен контроллер"}));
}

TEST_F(DeviceLinkTest, ExitProgLb5AfterACancel) {
    // After a cancel the link still tries to leave, for a bounded time: the
    // quiet time at the line's speed (2.66 s at 10417), never more than 2 s.
    // A silent line: nothing sent, false at the bound.
    state_.Busy = false;
    FakeSerial::Micros start = serial_.Now();
    EXPECT_FALSE(link_.ExitProgLb5());
    EXPECT_GE(serial_.Now() - start, 2'000'000);
    EXPECT_LT(serial_.Now() - start, 2'010'000);
    EXPECT_TRUE(serial_.Written().empty());

    // A controller in programming mode whose frames are 300 ms apart: an
    // exit frame after its acknowledge frame, then its idle frame confirms.
    start = serial_.Now();
    serial_.Arrive(kAck, start + 300'000);
    serial_.onWrite = [&](const Bytes& frame) {
        if (frame == kExit) {
            serial_.Arrive(kIdle, serial_.Now() + 300'000);
        }
    };
    EXPECT_TRUE(link_.ExitProgLb5());
    EXPECT_EQ(serial_.Written(), (std::vector<Bytes>{kExit}));
    EXPECT_EQ(serial_.Sleeps(), (std::vector<std::uint32_t>{5}));
    EXPECT_EQ(feedback_.statuses.back(), "Завершено");
}

TEST_F(DeviceLinkTest, ExitProgShowsDoneWithAPort) {
    EXPECT_TRUE(link_.ExitProg());
    EXPECT_EQ(feedback_.statuses, (std::vector<std::string>{"Завершено"}));
    EXPECT_TRUE(serial_.Written().empty());
}

struct SpeedCase {
    std::int32_t requested;
    Bytes answer;
    bool result;
    std::int32_t deviceBaud;  // -1: unchanged
};

TEST_F(DeviceLinkTest, ChangeSpeedAnswers) {
    const SpeedCase cases[] = {
        {14400, {0xD3, 0x03, 0x9C, 0xA0, 0x05, 0x17}, true, 14400},
        {10417, {0xD3, 0x03, 0x9C, 0x12, 0x04, 0x88}, true, 10420},
        {19200, {0xD3, 0x03, 0x9C, 0x20, 0x07}, true, 18240},   // 1824: ratio 0.95
        {19200, {0xD3, 0x03, 0x9C, 0xE0, 0x07}, true, 20160},   // 2016: ratio 1.05
        {19200, {0xD3, 0x03, 0x9C, 0x1F, 0x07}, false, 18230},  // 1823
        {19200, {0xD3, 0x03, 0x9C, 0xE1, 0x07}, false, 20170},  // 2017
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.requested);
        FreshLink line(state_);
        auto& [state, serial, feedback, link] = line;
        state.RequestedBaud = c.requested;
        state.DeviceBaud = 777;
        serial.ArriveNow(kAck);
        serial.ArriveNow({0xD3, 0x03});  // stale bytes: the purge drops them
        const SpeedRequestFrame request = BuildSpeedRequest(c.requested);
        serial.onWrite = [&](const Bytes&) { serial.Arrive(c.answer, serial.Now() + 2000, 100); };

        EXPECT_EQ(link.ChangeSpeed(), c.result);
        EXPECT_EQ(state.DeviceBaud, c.deviceBaud < 0 ? 777 : c.deviceBaud);
        EXPECT_EQ(serial.Written(), (std::vector<Bytes>{Bytes(request.begin(), request.end())}));
        EXPECT_EQ(state.Checksum, request[5]);
        // Acknowledge, 5 ms, purge, request; nothing purged after the request:
        // the answer may already be in.
        EXPECT_EQ(KindsAfterOpening(serial.Events(), {Event::Sleep, Event::Write, Event::Purge}),
                  (std::vector<Event::Kind>{Event::Sleep, Event::Purge, Event::Write}));
    }
}

TEST_F(DeviceLinkTest, ChangeSpeedCancelledWhileWaiting) {
    // No acknowledge frame ever: cancelled in the first wait, nothing sent.
    CancelAtRead(20);
    EXPECT_FALSE(link_.ChangeSpeed());
    EXPECT_TRUE(serial_.Written().empty());

    // Acknowledged, but no answer: cancelled in the answer's wait.
    state_.Busy = true;
    serial_.onRead = nullptr;
    serial_.ArriveNow(kAck);
    serial_.onWrite = [&](const Bytes&) { CancelAtRead(serial_.ReadCount() + 50); };
    state_.DeviceBaud = 5;
    EXPECT_FALSE(link_.ChangeSpeed());
    EXPECT_EQ(serial_.Written().size(), 1u);
    EXPECT_EQ(state_.DeviceBaud, 5);
}

class BlockWriteTest : public DeviceLinkTest {
  protected:
    BlockWriteTest() {
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            state_.BlockData[i] = static_cast<std::uint8_t>(i * 3);
        }
        state_.CurrentAddress = 0x10080;
    }
    Bytes BusFrame() const {
        const auto f =
            BuildBusBlockFrame(state_.BusAddress, state_.CurrentAddress, state_.BlockData);
        return Bytes(f.begin(), f.end());
    }
    Bytes LinkFrame() const {
        const auto f = BuildLinkBlockFrame(state_.CurrentAddress, state_.BlockData);
        return Bytes(f.begin(), f.end());
    }
    // The controller's echo of a block at `address`: the block's own data,
    // with `changed` added to data byte 5.
    Bytes Echo(std::uint32_t address, std::uint8_t changed = 0) const {
        Bytes b(137, 0x00);
        b[0] = 0xD3;
        b[1] = 0x86;
        b[2] = 0x93;
        for (int k = 0; k < 4; ++k) {
            b[3 + k] = static_cast<std::uint8_t>(address >> (8 * k));
        }
        b[7] = 0x80;
        std::copy(state_.BlockData.begin(), state_.BlockData.end(), b.begin() + 8);
        b[8 + 5] = static_cast<std::uint8_t>(b[8 + 5] + changed);
        return b;
    }
};

TEST_F(BlockWriteTest, BusAnswers) {
    struct Case {
        const char* name;
        std::uint8_t bus;
        Bytes answer;
    };
    const Case cases[] = {
        {"address and nine bytes", 0xE8, {0xE8, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"others skipped first", 0xE8, {0x00, 0xD3, 0x55, 0xE8, 0x01}},
        {"E9 passes over E8", 0xE9, {0xE8, 0xE8, 0x00, 0xE9}},
        {"a stray address byte ends the wait", 0xE8, {0xE8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLink line(state_);
        auto& [state, serial, feedback, link] = line;
        state.BusAddress = c.bus;
        serial.ArriveNow({0xE8, 0xE9});  // before the block: purged
        serial.onWrite = [&](const Bytes&) { serial.Arrive(c.answer, serial.Now() + 5000, 1000); };
        EXPECT_TRUE(link.WriteBlock());
        const auto f = BuildBusBlockFrame(c.bus, state.CurrentAddress, state.BlockData);
        EXPECT_EQ(serial.Written(), (std::vector<Bytes>{Bytes(f.begin(), f.end())}));
        EXPECT_EQ(state.Checksum, f[137]);
        // The body: a read of nine bytes.
        const auto reads = serial.EventsOf(Event::Read);
        EXPECT_TRUE(
            std::any_of(reads.begin(), reads.end(), [](const Event& e) { return e.asked == 9u; }));
        // Purged before the frame, never after it: the answer may be in.
        EXPECT_EQ(KindsAfterOpening(serial.Events(), {Event::Purge, Event::Write}),
                  (std::vector<Event::Kind>{Event::Purge, Event::Write}));
    }
}

TEST_F(BlockWriteTest, BusWaitEndsByCancel) {
    CancelAtRead(500);  // "Выйти" pressed during the 501st read
    EXPECT_FALSE(link_.WriteBlock());
    EXPECT_EQ(serial_.ReadCount(), 501);  // no nine-byte read after the cancel
    EXPECT_EQ(serial_.Written(), (std::vector<Bytes>{BusFrame()}));
}

TEST_F(BlockWriteTest, LinkAnswers) {
    struct Case {
        const char* name;
        Bytes answer;
        bool result;
    };
    const Case cases[] = {
        {"echo", Echo(0x10080), true},
        {"data echo differs", Echo(0x10080, 0x5A), false},
        {"previous block's address", Echo(0x10000), false},
        {"another command",
         [&] {
             Bytes b = Echo(0x10080);
             b[2] = 0x92;
             return b;
         }(),
         false},
        {"count byte differs",
         [&] {
             Bytes b = Echo(0x10080);
             b[7] = 0x7F;
             return b;
         }(),
         false},
        {"cut after D3 86 93", {0xD3, 0x86, 0x93}, false},
        {"cut in the data",
         [&] {
             Bytes b = Echo(0x10080);
             b.resize(100);
             return b;
         }(),
         false},
        {"noise before the answer",
         [&] {
             Bytes b = {0x00, 0x12};
             Bytes e = Echo(0x10080);
             b.insert(b.end(), e.begin(), e.end());
             return b;
         }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLink line(state_);
        auto& [state, serial, feedback, link] = line;
        serial.ArriveNow(Echo(0x10000));  // the rest of an earlier answer: purged
        serial.Arrive(kAck, 1000);
        serial.onWrite = [&](const Bytes&) { serial.Arrive(c.answer, serial.Now() + 3000, 100); };
        EXPECT_EQ(link.WriteBlockLb5(), c.result);
        EXPECT_EQ(link.EchoDiffered(), std::string(c.name) == "data echo differs");
        EXPECT_EQ(serial.Written(), (std::vector<Bytes>{LinkFrame()}));
        EXPECT_EQ(state.Checksum, LinkFrame().back());
        // Purge, acknowledge, 5 ms, purge, frame, sync wait, the length
        // byte, a read of the other 135; nothing purged after the frame.
        std::vector<Event::Kind> kinds;
        for (const Event& e : serial.Events()) {
            if (e.kind != Event::Read) {
                kinds.push_back(e.kind);
            }
        }
        EXPECT_EQ(
            std::vector<Event::Kind>(kinds.end() - 4, kinds.end()),
            (std::vector<Event::Kind>{Event::Purge, Event::Sleep, Event::Purge, Event::Write}));
        if (c.answer.size() > 2) {
            const auto reads = serial.EventsOf(Event::Read);
            EXPECT_TRUE(std::any_of(reads.begin(), reads.end(),
                                    [](const Event& e) { return e.asked == 135u; }));
        }
    }
}

// An answer that has begun is read whole across the pauses a USB adapter or
// a busy machine puts in it; a pause far longer than those cuts it short.
TEST_F(BlockWriteTest, AnAnswerThatPausesIsReadWhole) {
    struct Case {
        FakeSerial::Micros pause;
        bool confirmed;
    };
    for (const Case& c : {Case{3'000, true}, Case{20'000, true}, Case{120'000, false}}) {
        for (const bool bus : {true, false}) {
            SCOPED_TRACE(std::to_string(c.pause) + (bus ? " us, bus" : " us, auto"));
            FreshLink line(state_);
            auto& [state, serial, feedback, link] = line;
            state.Busy = true;
            serial.Arrive(kAck, 1000);
            serial.onWrite = [&](const Bytes&) {
                const Bytes answer =
                    bus ? Bytes{state.BusAddress, 1, 2, 3, 4, 5, 6, 7, 8, 9} : Echo(0x10080);
                const auto half = static_cast<std::ptrdiff_t>(answer.size() / 2);
                const FakeSerial::Micros at = serial.Now() + 2000;
                serial.Arrive(Bytes(answer.begin(), answer.begin() + half), at, 20);
                serial.Arrive(Bytes(answer.begin() + half, answer.end()), at + c.pause, 20);
            };
            if (bus) {
                EXPECT_TRUE(link.WriteBlock());  // an unexamined answer confirms the block
                EXPECT_EQ(serial.Pending() == 0, c.confirmed) << "the body taken whole";
            } else {
                EXPECT_EQ(link.WriteBlockLb5(), c.confirmed);
            }
            EXPECT_EQ(serial.Written().size(), 1u);
        }
    }
}

// At the fast speeds the controller's acknowledge stream fills the input
// with hundreds of bytes during the pause before a block; they are purged,
// not read one by one before the answer (which cost a core's time and, on a
// busy machine, the answer's deadline).
TEST_F(BlockWriteTest, TheAcknowledgeStreamOfThePauseIsNotReadByteByByte) {
    FreshLink line(state_);
    auto& [state, serial, feedback, link] = line;
    state.Busy = true;
    state.PortBaud = 500000;
    constexpr int kStreamTag = 1;
    // 5 bytes every 100 us, back to back, for a second.
    serial.Arrive(Repeat(kAck, 10'000), 1000, 20, kStreamTag);
    int readsBeforeFrame = -1;
    serial.onWrite = [&](const Bytes&) {
        readsBeforeFrame = serial.ReadCount();
        serial.Retract(kStreamTag, serial.Now());  // the controller takes the frame in
        serial.Arrive(Echo(0x10080), serial.Now() + 2000, 20);
    };
    EXPECT_TRUE(link.WriteBlockLb5());
    ASSERT_GE(readsBeforeFrame, 0);
    EXPECT_LT(serial.ReadCount() - readsBeforeFrame, 10);
}

// At 10417 baud the acknowledge stream comes a byte a millisecond. The
// frame after the purge is asked for a frame's rest at a time, so the host
// wakes a few times for it, not once a byte, wherever in a frame the purge
// fell.
TEST_F(BlockWriteTest, ASlowAcknowledgeStreamIsReadAFrameAtATime) {
    for (std::size_t into = 0; into < kAck.size(); ++into) {
        SCOPED_TRACE("purged " + std::to_string(into) + " bytes into a frame");
        FreshLink line(state_);
        auto& [state, serial, feedback, link] = line;
        state.Busy = true;
        state.PortBaud = 10417;
        constexpr int kStreamTag = 1;
        const Bytes stream = Repeat(kAck, 100);
        serial.Arrive(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(into), stream.end()), 1000,
                      960, kStreamTag);
        int readsBeforeFrame = -1;
        serial.onWrite = [&](const Bytes&) {
            readsBeforeFrame = serial.ReadCount();
            serial.Retract(kStreamTag, serial.Now());
            serial.Arrive(Echo(0x10080), serial.Now() + 2000, 20);
        };
        EXPECT_TRUE(link.WriteBlockLb5());
        ASSERT_GE(readsBeforeFrame, 0);
        EXPECT_LE(readsBeforeFrame, 3);
    }
}

TEST_F(BlockWriteTest, LinkWaitsEndByCancel) {
    // Never acknowledged: nothing is sent.
    CancelAtRead(40);
    EXPECT_FALSE(link_.WriteBlockLb5());
    EXPECT_TRUE(serial_.Written().empty());

    // Acknowledged but never answered.
    state_.Busy = true;
    serial_.onRead = nullptr;
    serial_.Arrive(kAck, serial_.Now() + 1000);  // after the opening purge
    serial_.onWrite = [&](const Bytes&) { CancelAtRead(serial_.ReadCount() + 60); };
    EXPECT_FALSE(link_.WriteBlockLb5());
    EXPECT_EQ(serial_.Written().size(), 1u);
    EXPECT_NE(serial_.EventsOf(Event::Read).back().asked, 136u);
}

// A wait for an answer that hears nothing at all for the quiet time ends the
// attempt as not confirmed: the frame or its answer was lost on the line.
TEST_F(BlockWriteTest, AnswerWaitsEndAfterAQuietTime) {
    const std::int64_t quietMs = QuietTimeMs(10417);
    EXPECT_EQ(quietMs, 2660);  // twenty times a 138-byte frame at 10417 baud
    EXPECT_EQ(QuietTimeMs(500000), 200);
    for (const bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "bus" : "auto");
        FreshLink line(state_);
        auto& [state, serial, feedback, link] = line;
        state.Busy = true;
        serial.Arrive(kAck, 1000);  // the acknowledge frame before the block, then silence
        FakeSerial::Micros sentAt = -1;
        serial.onWrite = [&](const Bytes&) { sentAt = serial.Now(); };
        EXPECT_FALSE(bus ? link.WriteBlock() : link.WriteBlockLb5());
        ASSERT_GE(sentAt, 0);
        EXPECT_GE(serial.Now() - sentAt, quietMs * 1000);
        EXPECT_LT(serial.Now() - sentAt, quietMs * 1000 + 10000);
        EXPECT_TRUE(state.Busy);
    }
    // Bytes that answer nothing neither end the wait nor stretch it: another
    // device's answer on the bus; in autonomous mode a controller that goes
    // on acknowledging, so never had the block.
    for (const bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "bus, another device's answer" : "auto, acknowledge frames only");
        FreshLink line(state_);
        auto& [state, serial, feedback, link] = line;
        state.Busy = true;
        state.BusAddress = 0xE8;
        serial.Arrive(kAck, 1000);
        FakeSerial::Micros sentAt = -1;
        serial.onWrite = [&](const Bytes&) {
            sentAt = serial.Now();
            if (bus) {
                serial.Arrive({0xE9, 7, 0xFF, 0, 0, 0, 1, 0, 1, 0}, sentAt + 2'000'000, 1000);
            } else {
                serial.Arrive(Repeat(kAck, 2000), sentAt + 1000, 1000);
            }
        };
        EXPECT_FALSE(bus ? link.WriteBlock() : link.WriteBlockLb5());
        EXPECT_GE(serial.Now() - sentAt, quietMs * 1000);
        EXPECT_LT(serial.Now() - sentAt, quietMs * 1000 + 10000);
    }
}

// While a wait hears nothing, each new whole second of silence is reported
// once; a byte starts the count again.
TEST_F(DeviceLinkTest, SilenceIsReportedOncePerSecond) {
    link_.BeginRun();
    serial_.Arrive(kIdle, 2'500'000);
    EXPECT_TRUE(link_.ReadNulNul());
    EXPECT_EQ(feedback_.silences, (std::vector<std::uint32_t>{1, 2}));
    CancelAtRead(serial_.ReadCount() + 1100);  // 3.3 s more of silence
    EXPECT_FALSE(link_.ReadNulNul());
    EXPECT_EQ(feedback_.silences, (std::vector<std::uint32_t>{1, 2, 1, 2, 3}));
}

// The speed answer lost or damaged on the line: the link listens at both
// speeds and learns whether the controller switched, instead of waiting for
// ever at the old speed or guessing a refusal.
TEST_F(DeviceLinkTest, LostOrDamagedSpeedAnswerIsSettledByListening) {
    struct Case {
        const char* name;
        Bytes heard;  // what reaches the host instead of the answer
        bool switched;
    };
    const Case cases[] = {
        {"lost, switched", {}, true},
        {"lost, stayed", {}, false},
        {"another command", {0xD3, 0x03, 0x9D, 0x6A, 0x18, 0xF5}, true},
        {"a byte changed", {0xD3, 0x03, 0x9C, 0x6B, 0x18, 0xF4}, true},
        {"a byte changed, stayed", {0xD3, 0x03, 0x9C, 0x6A, 0x19, 0xF4}, false},
        {"cut after the command", {0xD3, 0x03, 0x9C}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedState state = state_;
        FakeSerial serial;
        serial.AddPort(1);
        sim::SimOptions options;
        options.start = sim::StartState::Programming;
        options.pace = false;
        options.loseSpeedAnswer = true;
        options.speedAnswer = c.switched ? sim::SpeedAnswer::Accept : sim::SpeedAnswer::Refuse;
        test::SimulatedDevice device(serial, options);
        OpenLink(state, serial);
        test::RecordingObserver feedback;
        DeviceLink link(state, serial, feedback);
        state.Busy = true;
        state.RequestedBaud = 62500;
        state.DeviceBaud = 777;
        serial.onWrite = [&](const Bytes& frame) {
            if (frame.size() == 6) {
                serial.Arrive(c.heard, serial.Now() + 2000, 100);
            }
        };
        EXPECT_EQ(link.ChangeSpeed(), c.switched);
        EXPECT_EQ(state.DeviceBaud, c.switched ? 62500 : 10417);
        EXPECT_EQ(state.PortBaud, c.switched ? 62500 : 10417) << "the port is where the device is";
        EXPECT_TRUE(sim::SpeedsMatch(static_cast<std::uint32_t>(state.PortBaud), device.Baud()));
        EXPECT_TRUE(link.ReadProg() || link.ReadProg()) << "and hears it";
    }
}

TEST_F(DeviceLinkTest, SettlingALostSpeedAnswerEndsByCancel) {
    // Neither speed hears the controller: the link keeps listening at both
    // until "Выйти".
    serial_.ArriveNow(kAck);
    state_.RequestedBaud = 62500;
    CancelAtRead(3000);
    EXPECT_FALSE(link_.ChangeSpeed());
    const std::vector<std::uint32_t> bauds = serial_.SetStateBauds();
    ASSERT_GE(bauds.size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(bauds.begin(), bauds.begin() + 4),
              (std::vector<std::uint32_t>{10417, 62500, 10417, 62500}));
}

// A controller heard at no speed where the link expects it is looked for at
// the other speeds of the list, and the link carries on where it is.
TEST_F(DeviceLinkTest, ControllerIsFoundAtAnotherSpeed) {
    struct Case {
        const char* name;
        std::uint32_t startBaud;  // where the controller idles
        Bytes leftBy;             // what an earlier run left it with
        std::uint32_t foundAt;
    };
    const Case cases[] = {
        {"left in programming mode at 62500", 10417, {0xD3, 0x03, 0x9C, 0x6A, 0x18, 0xF4}, 62500},
        {"idling at 38400", 38400, {}, 38400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedState state = state_;
        FakeSerial serial;
        serial.AddPort(1);
        sim::SimOptions options;
        options.pace = false;
        options.startBaud = c.startBaud;
        if (!c.leftBy.empty()) {
            options.start = sim::StartState::Programming;
        }
        test::SimulatedDevice device(serial, options);
        if (!c.leftBy.empty()) {
            device.Inject(c.leftBy);
        }
        OpenLink(state, serial);
        test::RecordingObserver feedback;
        DeviceLink link(state, serial, feedback);
        state.Busy = true;
        EXPECT_TRUE(link.EnterProg());
        EXPECT_EQ(state.PortBaud, static_cast<std::int32_t>(c.foundAt));
        EXPECT_NE(std::find(feedback.statuses.begin(), feedback.statuses.end(),
                            "Устройство найдено на скорости " + std::to_string(c.foundAt)),
                  feedback.statuses.end());
        EXPECT_GE(serial.Now(), QuietTimeMs(10417) * 1000)
            << "after a quiet time at the start speed";
        // The block wait finds it there too.
        state.CurrentAddress = 0x100;
        EXPECT_TRUE(link.WriteBlockLb5());
        EXPECT_EQ(device.Flash()[0x100], state.BlockData[0]);
    }
}

// A device that answers the instant a frame is in, or a host that comes late
// to read (stalled between its write and its wait): the answer is in before
// the host looks. Nothing is purged after a frame went out, so it is taken at
// the first attempt; a purge there would throw it away and send every block
// again and again.
TEST_F(DeviceLinkTest, AnswersInBeforeTheHostLooksAreKept) {
    for (const bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "bus" : "auto");
        SharedState state = state_;
        FakeSerial serial;
        serial.AddPort(1);
        sim::SimOptions options;
        options.mode = bus ? sim::SimMode::Rs485 : sim::SimMode::Auto;
        options.start = sim::StartState::Programming;
        options.answerAtOnce = true;
        test::SimulatedDevice device(serial, options);
        OpenLink(state, serial);
        test::RecordingObserver feedback;
        DeviceLink link(state, serial, feedback);
        state.Busy = true;
        state.CurrentAddress = 0x200;
        // The host stalls for 20 ms after each frame it writes.
        serial.onWrite = [&](const Bytes&) { serial.Advance(20'000); };
        EXPECT_TRUE(bus ? link.WriteBlock() : link.WriteBlockLb5());
        EXPECT_EQ(device.Blocks().size(), 1u) << "sent once";
        if (!bus) {
            state.RequestedBaud = 125000;
            EXPECT_TRUE(link.ChangeSpeed());
            EXPECT_EQ(state.DeviceBaud, 125000);
            EXPECT_EQ(device.SpeedRequests().size(), 1u);
        }
    }
}
}  // namespace
}  // namespace gl7
