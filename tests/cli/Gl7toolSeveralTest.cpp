// gl7tool write onto several devices at once, against several gl7sim
// instances on ptys.
#include <signal.h>

#include <map>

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

class Gl7toolSeveralTest : public ::testing::Test {
  protected:
    Gl7toolSeveralTest() {
        test::WavBuilder b;
        b.samples = 3000;  // 24 blocks
        sound_ = b.Build();
        for (std::size_t i = 44; i < sound_.size(); ++i) {
            sound_[i] = static_cast<std::uint8_t>(i * 13);
        }
        file_ = dir_.Write("message.wav", sound_);
    }

    std::unique_ptr<test::SimProcess> Sim(const std::string& port,
                                          std::vector<std::string> options) {
        return std::make_unique<test::SimProcess>(dir_.Path().string(), port, std::move(options));
    }
    void ExpectImage(test::SimProcess& sim) {
        sim.Stop();
        const auto difference = test::FirstFlashDifference(sim.Image(), sound_, 0);
        EXPECT_FALSE(difference) << difference->Describe();
    }
    // The result line of each port, and the summary.
    static std::map<std::string, nlohmann::json> Results(const std::vector<nlohmann::json>& lines) {
        std::map<std::string, nlohmann::json> results;
        for (const nlohmann::json& line : lines) {
            EXPECT_TRUE(line.contains("port") || line.contains("summary")) << line;
            if (line.contains("result")) {
                results[line["port"].get<std::string>()] = line;
            }
            if (line.contains("summary")) {
                results["summary"] = line["summary"];
            }
        }
        return results;
    }

    test::TempDir dir_;
    test::ScopedEnv portDir_{"GL7_PORT_DIR", dir_.Path().string()};
    std::vector<std::uint8_t> sound_;
    std::string file_;
};

// Every port at once: a missing port and a slow device hold nobody up; the
// fast device is done while the slow one is still writing, each image is
// exact, and the exit code is the worst device's.
TEST_F(Gl7toolSeveralTest, EveryPortAtOnceAndOneFailingStopsNoOther) {
    auto fast = Sim("COM1", {"--start", "programming"});
    auto slow = Sim("COM2", {"--start", "programming", "--write-time", "150"});
    const auto run = test::RunGl7tool({"write", "--json", "--speed", "500000", "--port", "COM1",
                                       "--port", "COM2", "--port", "COM3", file_});
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    const auto lines = test::JsonLines(run.out);
    const auto results = Results(lines);
    EXPECT_EQ(results.at("COM1").value("result", ""), "done");
    EXPECT_EQ(results.at("COM2").value("result", ""), "done");
    EXPECT_EQ(results.at("COM3").value("result", ""), "error");
    EXPECT_EQ(results.at("summary"),
              (nlohmann::json{{"done", 2}, {"cut_short", 0}, {"cancelled", 0}, {"error", 1}}));
    // The fast device's result comes while the slow one still sends blocks.
    std::size_t fastDone = 0;
    std::size_t slowLastBlock = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].value("port", "") == "COM1" && lines[i].contains("result")) {
            fastDone = i;
        }
        if (lines[i].value("port", "") == "COM2" && lines[i].contains("progress")) {
            slowLastBlock = i;
        }
    }
    EXPECT_LT(fastDone, slowLastBlock) << run.out;
    ExpectImage(*fast);
    ExpectImage(*slow);
}

// Ctrl-C cancels every device, and each is left as a single cancel leaves it.
TEST_F(Gl7toolSeveralTest, CtrlCCancelsEveryDevice) {
    auto one = Sim("COM1", {"--write-time", "100"});
    auto two = Sim("COM2", {"--write-time", "100"});
    test::ChildProcess tool({GL7TOOL_PATH, "write", "--json", "--timeout", "0", "--port", "COM1",
                             "--port", "COM2", file_});
    ASSERT_TRUE(tool.WaitForOutput("\"block\":2,", 60000)) << tool.Out() << tool.Err();
    tool.Signal(SIGINT);
    EXPECT_EQ(tool.Wait(15000), 3) << tool.Out() << tool.Err();
    const auto results = Results(test::JsonLines(tool.Out()));
    for (const char* port : {"COM1", "COM2"}) {
        EXPECT_EQ(results.at(port),
                  (nlohmann::json{{"port", port}, {"result", "cancelled"}, {"device_left", true}}));
    }
}

// Two devices on one bus: each address in turn on the one port, each flash
// written with the file, on two ports at once.
TEST_F(Gl7toolSeveralTest, BusAddressesInTurnOnEachPort) {
    auto one = Sim("COM1", {"--mode", "rs485", "--bus", "E8,E9"});
    auto two = Sim("COM2", {"--mode", "rs485", "--bus", "E8,E9"});
    const auto run = test::RunGl7tool({"write", "--json", "--mode", "rs485", "--port", "COM1",
                                       "--port", "COM2", "--bus", "E8", "--bus", "E9", file_});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto lines = test::JsonLines(run.out);
    int results = 0;
    for (const nlohmann::json& line : lines) {
        if (line.contains("result")) {
            ++results;
            EXPECT_EQ(line.value("result", ""), "done") << line;
            EXPECT_TRUE(line.contains("bus")) << line;
        }
    }
    EXPECT_EQ(results, 4);
    // On one port the second address starts only when the first is over.
    std::size_t firstOver = 0;
    std::size_t secondStarts = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].value("port", "") != "COM1") {
            continue;
        }
        if (lines[i].value("bus", "") == "E8" && lines[i].contains("result")) {
            firstOver = i;
        }
        if (lines[i].value("bus", "") == "E9" && secondStarts == 0) {
            secondStarts = i;
        }
    }
    EXPECT_LT(firstOver, secondStarts) << run.out;
    for (auto* sim : {one.get(), two.get()}) {
        sim->Stop();
        for (const auto& image : {sim->Image(), sim->ImageOf("E9")}) {
            const auto difference = test::FirstFlashDifference(image, sound_, 0);
            EXPECT_FALSE(difference) << difference->Describe();
        }
    }
}

}  // namespace
}  // namespace gl7
