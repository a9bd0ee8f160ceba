// The device link over the real serial layer against gl7sim on a pty.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/StartupChoices.h"
#include "device/DeviceLink.h"
#include "serial/PortAccess.h"
#include "serial/PosixSerial.h"
#include "tests/support/EnvVar.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace gl7 {
namespace {

using Clock = std::chrono::steady_clock;

class SimLinkTest : public ::testing::Test {
  protected:
    SimLinkTest() {
        ApplyStartDefaults(state_);
        state_.RetryLimit = 10;
        // A stuck wait must fail the test, not hang it: "Выйти" after 20 s.
        feedback_.onDispatch = [this](int) {
            if (Clock::now() > deadline_) {
                timedOut_ = true;
                state_.Busy = false;
            }
        };
    }
    ~SimLinkTest() override { access_.CloseCommPort(); }

    void Start(std::vector<std::string> options) {
        sim_ = std::make_unique<test::SimProcess>(dir_.Path().string(), "COM1", std::move(options));
        access_.OpenChosenPort("COM1");
        access_.ApplyLinkTimeouts();
        ASSERT_NE(state_.PortHandle, kNoPort);
        state_.Busy = true;
        deadline_ = Clock::now() + std::chrono::seconds(20);
    }
    void Fill(std::uint32_t address, std::uint8_t seed) {
        state_.CurrentAddress = address;
        for (std::size_t i = 0; i < state_.BlockData.size(); ++i) {
            state_.BlockData[i] = static_cast<std::uint8_t>(seed + i * 7);
        }
    }
    // Calls `operation` until it confirms; returns how many calls it took, or 0.
    int UntilTrue(const std::function<bool()>& operation, int tries = 20) {
        for (int i = 1; i <= tries && state_.Busy; ++i) {
            if (operation()) {
                return i;
            }
        }
        return 0;
    }
    void ExpectImageHolds(std::uint32_t address, std::uint8_t seed) {
        const auto image = sim_->Image();
        ASSERT_EQ(image.size(), 262144u);
        for (std::size_t i = 0; i < 128; ++i) {
            ASSERT_EQ(image[address + i], static_cast<std::uint8_t>(seed + i * 7)) << address + i;
        }
    }

    test::TempDir dir_;
    test::ScopedEnv portDir_{"GL7_PORT_DIR", dir_.Path().string()};
    SharedState state_;
    PosixSerial serial_;
    test::RecordingObserver feedback_;
    PortAccess access_{state_, serial_};
    DeviceLink link_{state_, serial_, feedback_};
    std::unique_ptr<test::SimProcess> sim_;
    Clock::time_point deadline_ = Clock::now() + std::chrono::seconds(20);
    bool timedOut_ = false;
};

TEST_F(SimLinkTest, AutonomousModeWithSpeedChange) {
    Start({});
    ASSERT_TRUE(link_.EnterProg());
    EXPECT_NE(std::find(feedback_.statuses.begin(), feedback_.statuses.end(), "Включите ЖМ"),
              feedback_.statuses.end());

    state_.RequestedBaud = 62500;
    ASSERT_TRUE(link_.ChangeSpeed());
    EXPECT_EQ(state_.DeviceBaud, 62500);
    access_.CloseCommPort();
    state_.PortBaud = state_.RequestedBaud;
    ASSERT_TRUE(access_.OpenCommPort());

    Fill(0x10000, 1);
    EXPECT_GE(UntilTrue([&] { return link_.WriteBlockLb5(); }), 1);
    Fill(0x3FF80, 2);
    EXPECT_GE(UntilTrue([&] { return link_.WriteBlockLb5(); }), 1);
    EXPECT_TRUE(link_.ExitProgLb5());
    EXPECT_EQ(feedback_.statuses.back(), "Завершено");
    EXPECT_FALSE(timedOut_);

    ExpectImageHolds(0x10000, 1);
    ExpectImageHolds(0x3FF80, 2);
    // The blocks crossed the line with the host at 62500 baud.
    int blocksAt62500 = 0;
    for (const nlohmann::json& entry : sim_->LogEntries()) {
        if (entry.value("kind", "") == "block") {
            EXPECT_EQ(entry["host_baud"], 62500) << entry;
            ++blocksAt62500;
        }
    }
    EXPECT_GE(blocksAt62500, 2);
}

TEST_F(SimLinkTest, BusMode) {
    Start({"--mode", "rs485", "--bus", "E9"});
    state_.BusAddress = 0xE9;
    Fill(0x10000, 3);
    EXPECT_TRUE(link_.WriteBlock());
    Fill(0x3FF80, 4);
    EXPECT_TRUE(link_.WriteBlock());
    EXPECT_TRUE(link_.ExitProg());
    EXPECT_FALSE(timedOut_);
    ExpectImageHolds(0x10000, 3);
    ExpectImageHolds(0x3FF80, 4);

    // A frame for the other address is not ours: no answer, nothing written.
    state_.BusAddress = 0xE8;
    Fill(0x20000, 5);
    deadline_ = Clock::now() + std::chrono::milliseconds(300);
    EXPECT_FALSE(link_.WriteBlock());
    EXPECT_EQ(sim_->Image()[0x20000], 0xFF);
}

TEST_F(SimLinkTest, WrongAnswerIsRefusedAndTheNextAttemptSucceeds) {
    Start({"--start", "programming", "--wrong-answer", "1"});
    Fill(0x00080, 6);
    EXPECT_FALSE(link_.WriteBlockLb5());  // the echo names the previous block
    EXPECT_TRUE(link_.WriteBlockLb5());
    EXPECT_FALSE(timedOut_);
    ExpectImageHolds(0x00080, 6);
}

TEST_F(SimLinkTest, NoiseAndCorruptedFramesAreOutlasted) {
    Start({"--noise", "4", "--corrupt-every", "3", "--drop-every", "5", "--wrong-answer", "2",
           "--seed", "7"});
    ASSERT_TRUE(link_.EnterProg());
    int attempts = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
        Fill(0x30000 + 128 * k, static_cast<std::uint8_t>(10 + k));
        const int took = UntilTrue([&] { return link_.WriteBlockLb5(); });
        ASSERT_GE(took, 1) << "block " << k;
        attempts += took;
    }
    EXPECT_GT(attempts, 4) << "some answers were corrupted and sent again";
    EXPECT_GE(UntilTrue([&] { return link_.ExitProgLb5(); }), 1);
    EXPECT_FALSE(timedOut_);
    for (std::uint32_t k = 0; k < 4; ++k) {
        ExpectImageHolds(0x30000 + 128 * k, static_cast<std::uint8_t>(10 + k));
    }
}

// A device that reads its line late still gets every frame whole: the purge
// after a write never discards what was written.
TEST_F(SimLinkTest, LateReadingDeviceGetsWholeFrames) {
    Start({"--start", "programming", "--read-delay", "20"});
    Fill(0x100, 9);
    EXPECT_GE(UntilTrue([&] { return link_.WriteBlockLb5(); }, 3), 1);
    EXPECT_FALSE(timedOut_);
    ExpectImageHolds(0x100, 9);
}

TEST_F(SimLinkTest, VanishedDeviceRaisesTheLostPortError) {
    Start({"--start", "programming", "--vanish-after", "1"});
    Fill(0, 1);
    EXPECT_TRUE(link_.WriteBlockLb5());
    sim_->Wait(2000);
    Fill(128, 1);
    try {
        link_.WriteBlockLb5();
        ADD_FAILURE() << "no error";
    } catch (const GeneralError& error) {
        EXPECT_EQ(std::string(error.what()).find("Ошибка"), 0u) << error.what();
    }
}

// A real line drops what nobody listens to. While no program has the port
// open, the controller's idle frames go nowhere, so a port opened after a
// long idle holds no pile of stale frames; once it is open, they come.
TEST_F(SimLinkTest, NothingPilesUpWhileNoProgramHoldsThePort) {
    sim_ = std::make_unique<test::SimProcess>(dir_.Path().string(), "COM1",
                                              std::vector<std::string>{"--log-stream"});
    // Half a second of idle frames is about 500 bytes at 10417 baud.
    ASSERT_TRUE(sim_->WaitForLog(
        [](const nlohmann::json& entry) {
            return entry.value("kind", "") == "idle" && entry.value("t_ms", 0.0) >= 500.0;
        },
        10000));
    const int port = ::open((dir_.Path() / "COM1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port, 0);
    std::uint8_t buffer[4096];
    const ssize_t waiting = ::read(port, buffer, sizeof buffer);
    EXPECT_LE(waiting, 12) << "stale idle frames were kept for the next opener";
    // With the port open the frames flow again.
    std::size_t heard = 0;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (heard < 60 && Clock::now() < until) {
        pollfd readable{port, POLLIN, 0};
        if (::poll(&readable, 1, 100) > 0) {
            const ssize_t n = ::read(port, buffer, sizeof buffer);
            heard += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }
    ::close(port);
    EXPECT_GE(heard, 60u);
}

}  // namespace
}  // namespace gl7
