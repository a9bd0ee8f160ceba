// gl7tool write --each-device: one device after another on each port,
// against gl7sim instances that unplug a written device and plug in a fresh
// one.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/EnvVar.h"
#include "tests/support/FlashDifference.h"
#include "tests/support/JsonLines.h"
#include "tests/support/RunProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace gl7 {
namespace {

class Gl7toolEachDeviceTest : public ::testing::Test {
  protected:
    Gl7toolEachDeviceTest() {
        test::WavBuilder b;
        b.samples = 3000;  // 24 blocks
        sound_ = b.Build();
        for (std::size_t i = 44; i < sound_.size(); ++i) {
            sound_[i] = static_cast<std::uint8_t>(i * 7);
        }
        file_ = dir_.Write("message.wav", sound_);
    }

    std::unique_ptr<test::SimProcess> Sim(const std::string& port,
                                          std::vector<std::string> options) {
        return std::make_unique<test::SimProcess>(dir_.Path().string(), port, std::move(options));
    }
    std::unique_ptr<test::ChildProcess> Loop(std::vector<std::string> options) {
        std::vector<std::string> argv = {GL7TOOL_PATH, "write", "--each-device", "--json"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(file_);
        return std::make_unique<test::ChildProcess>(argv);
    }
    static std::vector<nlohmann::json> Results(const test::ChildProcess& tool) {
        std::vector<nlohmann::json> results;
        for (const nlohmann::json& line : test::JsonLines(tool.Out())) {
            if (line.contains("result")) {
                results.push_back(line);
            }
        }
        return results;
    }
    // Waits until the loop has printed `count` results.
    static bool WaitForResults(const test::ChildProcess& tool, std::size_t count, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Results(tool).size() < count) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void ExpectWritten(const std::vector<std::uint8_t>& image) {
        const auto difference = test::FirstFlashDifference(image, sound_, 0);
        EXPECT_FALSE(difference) << difference->Describe();
    }
    std::vector<std::string> HistoryLines() const {
        std::ifstream in(dir_.Path() / "data" / "gl7writer" / "history.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    static bool Unplugged(const nlohmann::json& entry, int device) {
        return entry.value("event", "") == "unplug" &&
               entry["details"].value("device", 0) == device;
    }

    test::TempDir dir_;
    test::ScopedEnv portDir_{"GL7_PORT_DIR", dir_.Path().string()};
    test::ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_.Path() / "data").string()};
    std::vector<std::uint8_t> sound_;
    std::string file_;
};

// Three devices in a row on one port while two come and go on another: each
// written in full into its own flash, numbered in the order they came, a
// result line and a history line each; Ctrl-C while every port waits ends
// the loop at once with exit 0.
TEST_F(Gl7toolEachDeviceTest, DevicesInARowOnEveryPortAtOnce) {
    auto one = Sim("COM1", {"--unplug-after-write", "0.2", "--replug", "1.5", "--devices", "3"});
    auto two = Sim("COM2", {"--unplug-after-write", "0.2", "--replug", "1.5", "--devices", "2"});
    auto tool = Loop({"--speed", "500000", "--port", "COM1", "--port", "COM2"});
    ASSERT_TRUE(WaitForResults(*tool, 5, 60000)) << tool->Out() << tool->Err();
    ASSERT_TRUE(one->WaitForLog([](const nlohmann::json& e) { return Unplugged(e, 3); }, 10000));
    ASSERT_TRUE(two->WaitForLog([](const nlohmann::json& e) { return Unplugged(e, 2); }, 10000));
    tool->Signal(SIGINT);
    EXPECT_EQ(tool->Wait(15000), 0) << tool->Out() << tool->Err();

    std::map<std::string, int> perPort;
    std::set<int> numbers;
    for (const nlohmann::json& result : Results(*tool)) {
        EXPECT_EQ(result.value("result", ""), "done") << result;
        EXPECT_EQ(result.value("device_left", false), true) << result;
        ++perPort[result.value("port", "")];
        numbers.insert(result.value("device", 0));
    }
    EXPECT_EQ(perPort, (std::map<std::string, int>{{"COM1", 3}, {"COM2", 2}}));
    EXPECT_EQ(numbers, (std::set<int>{1, 2, 3, 4, 5}));
    const auto lines = test::JsonLines(tool->Out());
    EXPECT_EQ(
        lines.back(),
        (nlohmann::json{
            {"summary",
             {{"done", 5}, {"cut_short", 0}, {"cancelled", 0}, {"error", 0}, {"port_error", 0}}}}));
    one->Stop();
    two->Stop();
    for (const auto& image :
         {one->Image(), one->ImageOf("2"), one->ImageOf("3"), two->Image(), two->ImageOf("2")}) {
        ExpectWritten(image);
    }
    const auto history = HistoryLines();
    ASSERT_EQ(history.size(), 5u);
    for (const std::string& line : history) {
        EXPECT_NE(line.find(file_ + "\t"), std::string::npos) << line;
        EXPECT_NE(line.find("\tЛБ-5\tмикросхема 1\t500000 бод\tзаписано: 3044 байта, 24 блока за"),
                  std::string::npos)
            << line;
    }
}

// The first Ctrl-C ends the loop once the device being written is done; the
// second cancels the write in progress, and the device is left as a single
// cancel leaves it.
TEST_F(Gl7toolEachDeviceTest, CtrlCEndsTheLoopAfterTheWriteAndASecondCancelsIt) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "two Ctrl-C" : "one Ctrl-C");
        auto sim =
            Sim("COM1", {"--write-time", "150", "--unplug-after-write", "0.2", "--replug", "0.5"});
        auto tool = Loop({"--timeout", "0", "--port", "COM1"});
        ASSERT_TRUE(tool->WaitForOutput("\"block\":2,", 60000)) << tool->Out() << tool->Err();
        tool->Signal(SIGINT);
        ASSERT_TRUE(tool->WaitForOutput("loop_stopping", 10000)) << tool->Out();
        if (second) {
            tool->Signal(SIGINT);
        }
        EXPECT_EQ(tool->Wait(30000), second ? 3 : 0) << tool->Out() << tool->Err();
        const auto results = Results(*tool);
        ASSERT_EQ(results.size(), 1u) << tool->Out();
        EXPECT_EQ(results[0].value("device", 0), 1);
        EXPECT_EQ(results[0].value("result", ""), second ? "cancelled" : "done");
        EXPECT_EQ(results[0].value("device_left", false), true);
        sim->Stop();
        if (!second) {
            ExpectWritten(sim->Image());
        }
        // The next device was plugged in but not written.
        const auto next = sim->ImageOf("2");
        EXPECT_TRUE(
            std::all_of(next.begin(), next.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }
}

// A device unplugged in the middle of its write is that device's error (its
// write gives up after --timeout); the loop goes on and writes the next one.
TEST_F(Gl7toolEachDeviceTest, ADeviceGoneMidWriteIsItsErrorAndTheLoopGoesOn) {
    auto sim = Sim("COM1", {"--unplug-after-blocks", "5", "--unplug-after-write", "0.2", "--replug",
                            "7", "--devices", "2"});
    auto tool = Loop({"--timeout", "2", "--port", "COM1"});
    ASSERT_TRUE(WaitForResults(*tool, 2, 60000)) << tool->Out() << tool->Err();
    tool->Signal(SIGINT);
    EXPECT_EQ(tool->Wait(15000), 2) << tool->Out() << tool->Err();
    const auto results = Results(*tool);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].value("device", 0), 1);
    EXPECT_EQ(results[0].value("result", ""), "error");
    EXPECT_NE(results[0].value("error", "").find("no answer from the device at COM1"),
              std::string::npos)
        << results[0];
    EXPECT_EQ(results[1].value("device", 0), 2);
    EXPECT_EQ(results[1].value("result", ""), "done");
    sim->Stop();
    ExpectWritten(sim->ImageOf("2"));
    const auto history = HistoryLines();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_NE(history[0].find("\tошибка «no answer from the device at COM1"), std::string::npos)
        << history[0];
    EXPECT_NE(history[1].find("\tзаписано: 3044 байта"), std::string::npos) << history[1];
}

// The loop needs the controller's idle frames to tell a device plugged in,
// and one thread per port.
TEST_F(Gl7toolEachDeviceTest, RefusesTheBusAndAPortGivenTwice) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--mode", "rs485", "--port", "COM1"}, {"--port", "COM1", "--port", "COM1"}}) {
        std::vector<std::string> all = {"write", "--each-device"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(file_);
        const auto run = test::RunGl7tool(all);
        EXPECT_EQ(run.exitCode, 64) << run.err;
        EXPECT_NE(run.err.find("--each-device"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

}  // namespace
}  // namespace gl7
