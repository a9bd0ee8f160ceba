// gl7tool write against gl7sim on a pty, end to end.
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/SilenceHint.h"
#include "programming/ProgrammingRuns.h"
#include "serial/PosixSerial.h"
#include "sound/ByteFile.h"
#include "tests/support/EnvVar.h"
#include "tests/support/FlashDifference.h"
#include "tests/support/JsonLines.h"
#include "tests/support/Pty.h"
#include "tests/support/RunProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/support/WriterHoldsFile.h"

namespace gl7 {
namespace {

using test::ProcessResult;
using test::RunGl7tool;
using test::RunProcess;

// gl7sim started with `sim`, gl7tool write with `tool`: the file is written
// from `start`.
struct WriteCase {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> tool;
    std::uint32_t start;
};

class Gl7toolWriteTest : public ::testing::Test {
  protected:
    Gl7toolWriteTest() {
        test::WavBuilder b;
        b.samples = 600;  // 644 bytes: five whole blocks and part of a sixth
        sound_ = b.Build();
        for (std::size_t i = 44; i < sound_.size(); ++i) {
            sound_[i] = static_cast<std::uint8_t>(i * 31);
        }
        file_ = dir_.Write("Речь 1.wav", sound_);
    }

    std::unique_ptr<test::SimProcess> Sim(std::vector<std::string> options) {
        return std::make_unique<test::SimProcess>(dir_.Path().string(), "COM1", std::move(options));
    }
    ProcessResult Write(std::vector<std::string> options) {
        options.insert(options.begin(), {"write", "--port", "COM1"});
        options.push_back(file_);
        return RunGl7tool(options);
    }
    // The file's bytes at `start`, 0xFF to the end of its last block, and
    // nothing else touched.
    void ExpectImage(const test::SimProcess& sim, std::uint32_t start) {
        const auto image = sim.Image();
        ASSERT_EQ(image.size(), 262144u);
        const auto difference = test::FirstFlashDifference(image, sound_, start);
        ASSERT_FALSE(difference) << difference->Describe();
    }

    // The file's bytes from `start` to the end of its last block (0xFF there).
    void ExpectImageFrom(const test::SimProcess& sim, std::uint32_t start) {
        const auto image = sim.Image();
        ASSERT_EQ(image.size(), 262144u);
        const std::size_t end = start + (sound_.size() + 127) / 128 * 128;
        const auto difference = test::FirstFlashDifference(image, sound_, start, start, end);
        ASSERT_FALSE(difference) << difference->Describe();
    }

    // The run ends well, says so, and leaves the file in the flash.
    void ExpectWrites(const WriteCase& c) {
        SCOPED_TRACE(c.name);
        auto sim = Sim(c.sim);
        const ProcessResult run = Write(c.tool);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Запись Flash завершена\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\nЗавершено\n"), std::string::npos) << run.out;
        sim->Stop();
        ExpectImage(*sim, c.start);
    }
    // No one holds COM1 any more: it opens.
    static void ExpectPortReleased() {
        PosixSerial serial;
        const PortHandleType port = serial.Open("COM1");
        EXPECT_NE(port, kNoPort);
        serial.Close(port);
    }

    test::TempDir dir_;
    test::ScopedEnv portDir_{"GL7_PORT_DIR", dir_.Path().string()};
    std::vector<std::uint8_t> sound_;
    std::string file_;
};

TEST_F(Gl7toolWriteTest, WritesTheFileInBothModes) {
    const WriteCase cases[] = {
        {"auto, chip 2, 10417", {}, {"--chip", "2"}, 0x10000},
        {"auto, chip 4, 62500", {}, {"--chip", "4", "--speed", "62500"}, 0x30000},
        {"auto, chip 2, 500000",
         {"--start", "programming"},
         {"--chip", "2", "--speed", "500000"},
         0x10000},
        {"rs485, chip 2", {"--mode", "rs485"}, {"--mode", "rs485", "--chip", "2"}, 0x10000},
        {"rs485 E9, chip 4",
         {"--mode", "rs485", "--bus", "E9"},
         {"--mode", "rs485", "--bus", "E9", "--chip", "4"},
         0x30000},
        {"speed refused: falls back",
         {"--speed", "refuse"},
         {"--chip", "2", "--speed", "62500"},
         0x10000},
        {"corrupted answer: sent again",
         {"--wrong-answer", "2", "--noise", "2"},
         {"--chip", "2"},
         0x10000},
    };
    for (const WriteCase& c : cases) {
        ExpectWrites(c);
    }
}

// Answers lost on the line (a host that purged late threw them away, or
// another device answered on the bus): the device did its part, and the run
// finds that out instead of waiting for ever.
TEST_F(Gl7toolWriteTest, LostAnswersDoNotHangTheRun) {
    const WriteCase cases[] = {
        {"speed answer lost, the device switched",
         {"--lose-answer", "speed"},
         {"--chip", "2", "--speed", "500000"},
         0x10000},
        {"speed answer lost, the device stayed",
         {"--lose-answer", "speed", "--speed", "refuse"},
         {"--chip", "2", "--speed", "62500"},
         0x10000},
        {"block echo lost: sent again", {"--lose-answer", "3"}, {"--chip", "2"}, 0x10000},
        {"rs485 answer lost: sent again",
         {"--mode", "rs485", "--lose-answer", "3"},
         {"--mode", "rs485", "--chip", "2"},
         0x10000},
        {"rs485 wrong address answers: sent again",
         {"--mode", "rs485", "--wrong-answer", "2"},
         {"--mode", "rs485", "--chip", "3"},
         0x20000},
    };
    for (const WriteCase& c : cases) {
        ExpectWrites(c);
    }
}

// Devices slower than the host's first guess, and a controller that pauses
// long between its frames, are written exactly: the flash holds the file the
// moment the tool says done (a block lands when its answer is due).
TEST_F(Gl7toolWriteTest, SlowDevicesAreWrittenExactly) {
    const WriteCase cases[] = {
        {"250 ms a block at 500000", {"--write-time", "250"}, {"--speed", "500000"}, 0},
        {"frames 300 ms apart at 500000", {"--frame-gap", "300"}, {"--speed", "500000"}, 0},
        {"rs485, 2.8 s a block",
         {"--mode", "rs485", "--write-time", "2800"},
         {"--mode", "rs485"},
         0},
    };
    for (const WriteCase& c : cases) {
        ExpectWrites(c);
    }
}

// A host stalled between its write and its wait (here 20 ms before each of
// its ioctl calls) with a device that answers at once: the answer is in the
// input before the host looks, and is kept.
TEST_F(Gl7toolWriteTest, AStalledHostKeepsTheAnswers) {
    if (!test::OnPath("strace")) {
        GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
    }
    for (const bool bus : {false, true}) {
        SCOPED_TRACE(bus ? "rs485" : "auto");
        auto sim = Sim(bus ? std::vector<std::string>{"--mode", "rs485", "--answer-at-once"}
                           : std::vector<std::string>{"--answer-at-once"});
        std::vector<std::string> argv = {
            "strace",      "-f",        "-qq",
            "-o",          "/dev/null", "-e",
            "trace=ioctl", "-e",        "inject=ioctl:delay_enter=20000",
            GL7TOOL_PATH,  "write",     "--json",
            "--port",      "COM1"};
        if (bus) {
            argv.insert(argv.end(), {"--mode", "rs485"});
        } else {
            argv.insert(argv.end(), {"--speed", "500000"});
        }
        argv.push_back(file_);
        const ProcessResult run = test::RunProcess(argv);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const auto lines = test::JsonLines(run.out);
        ASSERT_FALSE(lines.empty()) << run.out;
        EXPECT_EQ(lines.back().value("result", ""), "done") << run.out;
        sim->Stop();
        ExpectImage(*sim, 0);
        int blocks = 0;
        for (const nlohmann::json& entry : sim->LogEntries()) {
            blocks += entry.value("dir", "") == "rx" && entry.value("kind", "") == "block";
        }
        // Every block once on a quiet machine; on a loaded one (two busy
        // loops and a build beside it: 9 seen) a wait may still pass its
        // deadline now and then. A host that threw its answers away sent
        // each block dozens of times, or never finished.
        EXPECT_GE(blocks, 6);
        EXPECT_LE(blocks, 12);
    }
}

// A port named by a path relative to the working folder opens as it stands.
TEST_F(Gl7toolWriteTest, ARelativePortPathIsADevice) {
    auto sim = Sim({});
    const std::string relative =
        std::filesystem::relative(dir_.Path() / "COM1", std::filesystem::current_path()).string();
    ASSERT_NE(relative.front(), '/');
    const ProcessResult run = RunGl7tool({"write", "--port", relative, file_});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    sim->Stop();
    ExpectImage(*sim, 0);
}

TEST_F(Gl7toolWriteTest, NegotiatedSpeedIsOnTheLine) {
    auto sim = Sim({});
    const ProcessResult run = Write({"--speed", "500000", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    sim->Stop();
    int blocks = 0;
    for (const nlohmann::json& entry : sim->LogEntries()) {
        if (entry.value("kind", "") == "block") {
            EXPECT_EQ(entry["host_baud"], 500000) << entry;
            EXPECT_EQ(entry["device_baud"], 500000) << entry;
            ++blocks;
        }
    }
    EXPECT_GE(blocks, 6);
    ExpectImage(*sim, 0);
    // JSON events, one per line.
    const auto lines = test::JsonLines(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines.front(),
              (nlohmann::json{{"status", "Открыт порт: \\\\.\\COM1"}, {"step", "port_opened"}}))
        << run.out;
    EXPECT_TRUE(test::HasLine(
        lines,
        {{"status", "Изменение скорости обмена..."}, {"step", "speed_changed"}, {"speed", 500000}}))
        << run.out;
    // The address of the block shown at `progress` %.
    const auto addressAt = [&lines](int progress) {
        for (const nlohmann::json& line : lines) {
            if (line.value("progress", -1) == progress) {
                return line["address"];
            }
        }
        return nlohmann::json();
    };
    EXPECT_EQ(addressAt(0), 0) << run.out;
    EXPECT_EQ(addressAt(99), 640) << run.out;
    EXPECT_EQ(lines.back(), (nlohmann::json{{"result", "done"}, {"device_left", true}})) << run.out;
}

TEST_F(Gl7toolWriteTest, RefusalsQuestionsAndUsage) {
    // A refused file: its caption and text.
    test::WavBuilder stereo;
    stereo.channels = 2;
    const ProcessResult refused =
        RunGl7tool({"write", "--port", "COM1", dir_.Write("st.wav", stereo.Build())});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out,
              "Ошибка открытия файла\nЭто не монофоническое звучание.\nКорректное "
              "воспроизведение невозможно.\n");

    // No file at all.
    const ProcessResult none = RunGl7tool({"write", "--port", "COM1"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "Не выбран файл\nЗвуковой файл не выбран или выбран неправильно.\n");

    // Longer than the chips from chip 4: without a terminal only --yes goes on.
    test::WavBuilder big;
    big.samples = 65536;  // 65580 bytes > 65536
    const std::string bigFile = dir_.Write("big.wav", big.Build());
    const ProcessResult question = RunGl7tool({"write", "--port", "COM1", "--chip", "4", bigFile});
    EXPECT_EQ(question.exitCode, 1);
    EXPECT_NE(question.out.find("Длина звукового файла (65580) превышает допустимую (65536) и не "
                                "войдет в микросхемы.\n"
                                "С микросхемы 4 войдут первые 5,94 с звучания из 5,94 с"),
              std::string::npos)
        << question.out;
    // As JSON: the question, what fits, the answer, then the notice.
    const ProcessResult asJson =
        RunGl7tool({"write", "--json", "--port", "COM1", "--chip", "4", bigFile});
    EXPECT_EQ(asJson.exitCode, 1);
    const auto questionLines = test::JsonLines(asJson.out);
    ASSERT_EQ(questionLines.size(), 2u) << asJson.out;
    EXPECT_EQ(questionLines[0].value("answer", ""), "no");
    EXPECT_EQ(questionLines[0].value("fit", "").rfind("С микросхемы 4 войдут первые ", 0), 0u)
        << asJson.out;
    EXPECT_EQ(questionLines[1].value("accepted", true), false);

    // No such port: the run's first operation finds none.
    const ProcessResult noPort = RunGl7tool({"write", "--port", "COM7", file_});
    EXPECT_EQ(noPort.exitCode, 2);
    EXPECT_NE(noPort.err.find("Ошибка чтения Com-порта в ReadProg."), std::string::npos)
        << noPort.err;
    const ProcessResult noPortBus =
        RunGl7tool({"write", "--json", "--mode", "rs485", "--port", "COM7", file_});
    EXPECT_EQ(noPortBus.exitCode, 2);
    const auto busLines = test::JsonLines(noPortBus.out);
    ASSERT_GE(busLines.size(), 2u) << noPortBus.out;
    EXPECT_EQ(busLines[busLines.size() - 2]["error"],
              "Ошибка записи в WriteBlock. Потерян Com порт.");
    // RS-485 sends nothing to leave: whether the device left is not known.
    EXPECT_EQ(busLines.back(), (nlohmann::json{{"result", "error"}, {"device_left", nullptr}}));

    const std::vector<std::vector<std::string>> usages = {
        {"write", file_},
        {"write", "--port", "COM1", "--speed", "9600", file_},
        {"write", "--port", "COM1", "--chip", "5", file_},
        {"write", "--port", "COM1", "--mode", "usb", file_},
        {"write", "--port", "COM1", "--bus", "E7", file_},
        {"write", "--port", "COM1", file_, file_},
        {"write", "--port"},
        {"write", "--port", "COM1", "--timeout", "-1", file_},
        {"write", "--port", "COM1", "--timeout", "soon", file_},
    };
    for (const auto& args : usages) {
        const ProcessResult usage = RunGl7tool(args);
        EXPECT_EQ(usage.exitCode, 64) << args[args.size() - 2];
        EXPECT_NE(usage.err.find("Usage:"), std::string::npos) << usage.err;
    }
}

// A long file the operator confirmed is written up to the end of the flash and
// no further: what the device does with an address past it is unknown.
TEST_F(Gl7toolWriteTest, ConfirmedLongFileIsCutAtTheEndOfTheFlash) {
    test::WavBuilder b;
    b.samples = 200;
    sound_ = b.Build();
    auto sim = Sim({"--start", "programming", "--no-pace"});
    // From chip 4 a file whose RIFF size reaches past the flash: confirmed.
    sound_[4] = 0x00;
    sound_[5] = 0x00;
    sound_[6] = 0x01;  // RIFF size 0x10000: TotalLength 65544 > 65536
    file_ = dir_.Write("long.wav", sound_);
    const ProcessResult run = Write({"--chip", "4", "--speed", "500000", "--yes", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto lines = test::JsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().value("answer", ""), "yes") << run.out;
    EXPECT_TRUE(test::HasLine(lines, {{"status", kCutShortText}, {"step", "cut_short"}}))
        << run.out;
    EXPECT_TRUE(test::HasLine(lines, {{"status", "Завершено"}, {"step", "finished"}})) << run.out;
    EXPECT_EQ(lines.back(), (nlohmann::json{{"result", "cut_short"}, {"device_left", true}}));
    sim->Stop();
    std::set<std::string> addresses;  // a block whose echo got lost goes twice
    for (const nlohmann::json& entry : sim->LogEntries()) {
        EXPECT_NE(entry.value("event", ""), "beyond_flash") << entry;
        if (entry.value("kind", "") == "block") {
            addresses.insert(entry["bytes"].get<std::string>().substr(9, 11));
        }
    }
    EXPECT_EQ(addresses.size(), 512u) << "chip 4 whole, nothing past it";
    ExpectImage(*sim, 0x30000);
}

// A run that is interrupted after the speed change leaves the controller in
// programming mode at the new speed. The next run finds it there and writes
// the file, without the device being powered off.
TEST_F(Gl7toolWriteTest, DeviceLeftAtAHigherSpeedIsWrittenByTheNextRun) {
    auto sim = Sim({});
    {
        test::ChildProcess interrupted(
            {GL7TOOL_PATH, "write", "--port", "COM1", "--speed", "62500", "--json", file_});
        ASSERT_TRUE(interrupted.WaitForOutput("Изменение скорости обмена...", 20000))
            << interrupted.Out() << interrupted.Err();
        interrupted.Signal(SIGKILL);  // no clean-up, no exit frame
        interrupted.Wait(10000);
    }
    const ProcessResult next = Write({"--chip", "3", "--json"});
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    const auto lines = test::JsonLines(next.out);
    EXPECT_TRUE(test::HasLine(lines, {{"status", "Устройство найдено на скорости 62500"},
                                      {"step", "device_found_at_speed"},
                                      {"speed", 62500}}))
        << next.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (nlohmann::json{{"result", "done"}, {"device_left", true}}));
    sim->Stop();
    ExpectImageFrom(*sim, 0x20000);
    int blocksAt62500 = 0;
    for (const nlohmann::json& entry : sim->LogEntries()) {
        if (entry.value("kind", "") == "block" && entry["host_baud"] == 62500 &&
            entry["device_baud"] == 62500) {
            ++blocksAt62500;
        }
    }
    EXPECT_GE(blocksAt62500, 6);
}

// Each confirmed block is a progress event with block n of N, the pace and
// the time left. Half way, the time left is within 30 % of what the rest of
// the blocks really took, by the device's own clock: with a controller whose
// frames are 300 ms apart, and on a fast line.
TEST_F(Gl7toolWriteTest, ProgressTellsTheTimeLeft) {
    const struct {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> tool;
        std::uint32_t blocks;
    } cases[] = {
        {"frames 300 ms apart at 10417", {"--frame-gap", "300"}, {}, 12},
        {"500000 baud", {"--start", "programming"}, {"--speed", "500000"}, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WavBuilder b;
        b.samples = c.blocks * 128 - 44;
        const std::string file = dir_.Write("progress.wav", b.Build());
        // On a fast line the host's own pace decides, and a shared machine
        // whose load changes half way changes it: such a run is tried again
        // once. The device's own pace (frames 300 ms apart) holds in any case.
        for (int attempt = 1;; ++attempt) {
            auto sim = Sim(c.sim);
            std::vector<std::string> args = {"write", "--json", "--port", "COM1"};
            args.insert(args.end(), c.tool.begin(), c.tool.end());
            args.push_back(file);
            const ProcessResult run = RunGl7tool(args);
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
            sim->Stop();

            std::vector<nlohmann::json> progress;
            for (const nlohmann::json& line : test::JsonLines(run.out)) {
                if (line.contains("progress")) {
                    progress.push_back(line);
                }
            }
            ASSERT_EQ(progress.size(), c.blocks) << run.out;
            for (std::uint32_t i = 0; i < c.blocks; ++i) {
                EXPECT_EQ(progress[i]["block"], i + 1);
                EXPECT_EQ(progress[i]["blocks"], c.blocks);
                EXPECT_GT(progress[i]["bytes_per_second"].get<double>(), 0) << progress[i];
                EXPECT_TRUE(progress[i]["seconds_left"].is_number()) << progress[i];
            }
            EXPECT_EQ(progress.back()["seconds_left"], 0.0);

            // When the device answered each block (its last answer, should a
            // block have gone twice), from the address in the answer.
            std::map<std::uint32_t, double> answered;
            for (const nlohmann::json& entry : sim->LogEntries()) {
                if (entry.value("kind", "") == "block_answer") {
                    const std::string bytes = entry["bytes"];  // "D3 86 93 A0 A1 A2 A3 80 ..."
                    std::uint32_t address = 0;
                    for (int i = 3; i >= 0; --i) {
                        address = address << 8 | static_cast<std::uint32_t>(std::stoul(
                                                     bytes.substr(9 + 3 * i, 2), nullptr, 16));
                    }
                    answered[address / 128 + 1] = entry["t_ms"].get<double>() / 1000;
                }
            }
            ASSERT_EQ(answered.size(), c.blocks);
            const std::uint32_t half = c.blocks / 2;
            const double really = answered[c.blocks] - answered[half];
            const double told = progress[half - 1]["seconds_left"];
            if (std::abs(told - really) <= 0.3 * really || attempt == 2) {
                EXPECT_NEAR(told, really, 0.3 * really)
                    << progress[half - 1] << " attempt " << attempt;
                break;
            }
        }
    }
}

// On a terminal: the bar ends with the time left; when the device falls
// silent, what to check, then the seconds beside the block and percentage
// the write stopped at.
TEST_F(Gl7toolWriteTest, TerminalShowsTimeLeftAndWhatToCheck) {
    if (!test::OnPath("script")) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    auto sim = Sim({"--silent-after", "3"});
    // script gives the tool a terminal and copies what it shows.
    const ProcessResult run =
        RunProcess({"script", "-qfec",
                    std::string(GL7TOOL_PATH) + " write --timeout 4 --port COM1 '" + file_ + "'",
                    "/dev/null"});
    EXPECT_NE(run.out.find("]  40 %  3/6  "), std::string::npos) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("3/6  [0-9]+ B/s  осталось 00:0[0-9]\r")))
        << run.out;
    EXPECT_NE(run.out.find(WhatToCheckText("COM1", false, 0xE8) + "\r\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Нет ответа от устройства 3 с, блок 4 из 6, 40 %"), std::string::npos)
        << run.out;
}

// Blocks sent again are counted as the run goes and in its result.
TEST_F(Gl7toolWriteTest, ResendsAreCounted) {
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "json" : "text");
        auto sim = Sim({"--wrong-answer", "2"});
        const ProcessResult run = json ? Write({"--json", "--chip", "2"}) : Write({"--chip", "2"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        if (json) {
            const auto lines = test::JsonLines(run.out);
            ASSERT_FALSE(lines.empty());
            EXPECT_GE(lines.back().value("resends", 0), 1) << lines.back();
            int resentSoFar = 0;
            for (const nlohmann::json& line : lines) {
                if (line.contains("progress")) {
                    resentSoFar = line["resends"];
                    if (line["block"] == 1) {
                        EXPECT_EQ(resentSoFar, 0);
                    }
                }
            }
            EXPECT_GE(resentSoFar, 1);
        } else {
            const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
            EXPECT_TRUE(std::regex_match(last, std::regex("done \\(повторов: [1-9][0-9]*\\)\n")))
                << run.out;
        }
        sim->Stop();
        ExpectImage(*sim, 0x10000);
    }
}

// Ctrl-C in the middle of the blocks, with a controller whose frames are
// 300 ms apart: exit frames go until it is heard idle, and the result says it
// left programming mode.
TEST_F(Gl7toolWriteTest, ACancelLeavesTheDevice) {
    auto sim = Sim({"--frame-gap", "300"});
    test::ChildProcess tool(
        {GL7TOOL_PATH, "write", "--port", "COM1", "--json", "--timeout", "0", file_});
    ASSERT_TRUE(tool.WaitForOutput("\"progress\"", 30000)) << tool.Out() << tool.Err();
    tool.Signal(SIGINT);
    EXPECT_EQ(tool.Wait(10000), 3) << tool.Out() << tool.Err();
    const auto lines = test::JsonLines(tool.Out());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (nlohmann::json{{"result", "cancelled"}, {"device_left", true}}));
    sim->Stop();
    bool exitHeard = false;
    bool idle = false;
    for (const nlohmann::json& entry : sim->LogEntries()) {
        exitHeard =
            exitHeard || (entry.value("dir", "") == "rx" && entry.value("kind", "") == "exit");
        if (entry.value("event", "") == "state") {
            idle = entry["details"].value("state", "") == "idle";
        }
    }
    EXPECT_TRUE(exitHeard);
    EXPECT_TRUE(idle);
}

TEST_F(Gl7toolWriteTest, SilentDeviceIsCancelledBySignal) {
    // Silent from the start, or gone silent in the middle of the blocks.
    const std::pair<int, std::vector<std::string>> cases[] = {
        {SIGINT, {"--silent-after", "2"}},
        {SIGTERM, {"--start", "silent"}},
    };
    for (const auto& [signal, simOptions] : cases) {
        SCOPED_TRACE(signal);
        auto sim = Sim(simOptions);
        test::ChildProcess tool(
            {GL7TOOL_PATH, "write", "--port", "COM1", "--json", "--timeout", "0", file_});
        // Waiting for the device, and saying for how long.
        ASSERT_TRUE(tool.WaitForOutput("{\"silent\":2}", 20000)) << tool.Out() << tool.Err();
        tool.Signal(signal);
        EXPECT_EQ(tool.Wait(10000), 3) << tool.Out() << tool.Err();
        const auto lines = test::JsonLines(tool.Out());
        ASSERT_FALSE(lines.empty());
        // Gone silent in programming mode: it may still be there. Silent from
        // the start: it never entered it.
        EXPECT_EQ(lines.back(),
                  (nlohmann::json{{"result", "cancelled"}, {"device_left", signal == SIGTERM}}));
        EXPECT_TRUE(test::HasLine(lines, {{"silent", 1}}));
        ExpectPortReleased();
    }
}

// --timeout: a device that confirms nothing for that long ends the write as
// Ctrl-C would (device left, port closed), with exit 2 and what it waited for.
TEST_F(Gl7toolWriteTest, TimeoutEndsAWriteTheDeviceNoLongerAnswers) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> tool;
        std::string message;
        nlohmann::json left;
    };
    const Case cases[] = {
        {"silent controller",
         {"--start", "silent"},
         {"--timeout", "2"},
         "no answer from the device at COM1 for 2 s while entering programming mode "
         "(autonomous mode)",
         true},
        {"controller gone silent",
         {"--silent-after", "2"},
         {"--timeout", "3"},
         "no answer from the device at COM1 for 3 s while writing block 3 of 6 (autonomous mode)",
         false},
        {"bus device gone silent",
         {"--mode", "rs485", "--silent-after", "2"},
         {"--mode", "rs485", "--timeout", "3"},
         "no answer from the device at COM1 for 3 s while writing block 3 of 6 (RS-485, bus E8)",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = Sim(c.sim);
        std::vector<std::string> tool = c.tool;
        tool.push_back("--json");
        const ProcessResult run = Write(tool);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        const auto lines = test::JsonLines(run.out);
        ASSERT_GE(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines[lines.size() - 2], (nlohmann::json{{"error", c.message}}));
        // On the bus the unanswered block goes again at every attempt, and
        // those are counted; the controller is waited for without sending.
        nlohmann::json result = lines.back();
        EXPECT_EQ(result.contains("resends"), c.left.is_null()) << result;
        result.erase("resends");
        EXPECT_EQ(result, (nlohmann::json{{"result", "error"}, {"device_left", c.left}}));
        ExpectPortReleased();
    }
    // In text, the message goes to the error stream.
    auto sim = Sim({"--start", "silent"});
    const ProcessResult text = Write({"--timeout", "1"});
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_NE(text.err.find("gl7tool: no answer from the device at COM1 for 1 s while entering "
                            "programming mode (autonomous mode)"),
              std::string::npos)
        << text.err;
}

// A pipe has no size (it reports 0) and gives its bytes once: read whole
// first, the message is written, never a blank one reported done.
TEST_F(Gl7toolWriteTest, PipedSoundFileIsWrittenWhole) {
    const struct {
        const char* name;
        const char* shell;
        std::string script;
    } cases[] = {
        {"cat | write /dev/stdin", "/bin/sh",
         R"(cat "$1" | "$0" write --port COM1 --chip 2 /dev/stdin)"},
        {"write <(cat), rs485", "bash",
         R"("$0" write --port COM1 --chip 2 --mode rs485 <(cat "$1"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = Sim(std::string(c.name).find("rs485") != std::string::npos
                           ? std::vector<std::string>{"--mode", "rs485"}
                           : std::vector<std::string>{});
        const ProcessResult run = RunProcess({c.shell, "-c", c.script, GL7TOOL_PATH, file_});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Запись Flash завершена\n"), std::string::npos) << run.out;
        sim->Stop();
        ExpectImage(*sim, 0x10000);
    }
}

// A RIFF size short of the data chunk (a writer that never filled it in, or
// one that wrapped) would send one block or none and call it done: refused,
// and nothing reaches the device.
TEST_F(Gl7toolWriteTest, RiffSizeShortOfTheDataIsRefusedBeforeTheDevice) {
    auto sim = Sim({"--start", "programming"});
    for (const std::uint32_t riff : {0u, 0xFFFFFFFFu, 0xFFFFFFF8u}) {
        SCOPED_TRACE(riff);
        std::vector<std::uint8_t> bytes = sound_;
        for (unsigned k = 0; k < 4; ++k) {
            bytes[4 + k] = static_cast<std::uint8_t>(riff >> (8 * k));
        }
        file_ = dir_.Write("riff.wav", bytes);
        const ProcessResult run = Write({"--json"});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(test::JsonLines(run.out),
                  (std::vector<nlohmann::json>{
                      {{"accepted", false},
                       {"refusal", "ErrorRiffSize"},
                       {"caption", "Ошибка открытия файла"},
                       {"text",
                        "Размер файла в заголовке меньше его звуковых данных.\r\n"
                        "Файл поврежден или записан не до конца."}}}))
            << run.out;
    }
    sim->Stop();
    EXPECT_EQ(sim->CountFrames("block"), 0);
}

// Two stations may write one message file on two ports at once: a run reads
// the file at its start and only keeps writers out.
TEST_F(Gl7toolWriteTest, FileReadByAnotherRunIsWrittenAndAWriterKeepsTheRunOut) {
    {
        ByteFile otherStation(file_, ByteFile::Sharing::DenyWriters);
        auto sim = Sim({});
        const ProcessResult run = Write({"--chip", "3"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        sim->Stop();
        ExpectImage(*sim, 0x20000);
    }
    test::WriterHoldsFile recorder(file_);
    ASSERT_TRUE(recorder.Holds());
    auto sim = Sim({});
    const ProcessResult refused = Write({});
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(file_), std::string::npos) << refused.err;
    sim->Stop();
    EXPECT_EQ(sim->CountFrames("block"), 0);
}

// A closed terminal (SIGHUP) cancels as Ctrl-C does: the run's clean-up
// leaves the device, closes the port and says how the write ended. A reader that goes away
// (SIGPIPE) ends the output only: the write goes on to its end.
TEST_F(Gl7toolWriteTest, ClosedTerminalCancelsAndClosedOutputDoesNotStopTheWrite) {
    test::WavBuilder b;
    b.samples = 30000;  // 235 blocks: still writing when the signal comes
    sound_ = b.Build();
    file_ = dir_.Write("long.wav", sound_);
    {
        auto sim = Sim({});
        test::ChildProcess tool({GL7TOOL_PATH, "write", "--port", "COM1", "--json", file_});
        ASSERT_TRUE(tool.WaitForOutput("\"progress\"", 20000)) << tool.Out() << tool.Err();
        tool.Signal(SIGHUP);
        EXPECT_EQ(tool.Wait(20000), 3) << tool.Out() << tool.Err();
        const auto lines = test::JsonLines(tool.Out());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), (nlohmann::json{{"result", "cancelled"}, {"device_left", true}}));
        ExpectPortReleased();
    }
    auto sim = Sim({"--start", "programming"});
    const std::string status = dir_.File("status");
    const ProcessResult piped = RunProcess(
        {"/bin/sh", "-c",
         R"({ "$0" write --port COM1 --speed 500000 --json "$1"; echo $? > "$2"; } | head -n 1)",
         GL7TOOL_PATH, file_, status});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(test::JsonLines(piped.out),
              (std::vector<nlohmann::json>{
                  {{"status", "Открыт порт: \\\\.\\COM1"}, {"step", "port_opened"}}}));
    std::ifstream statusFile(status);
    int toolExit = -1;
    statusFile >> toolExit;
    EXPECT_EQ(toolExit, 0) << "killed by SIGPIPE: 141";
    sim->Stop();
    ExpectImage(*sim, 0);
}

// A port that does not open says why, in text and in JSON.
TEST_F(Gl7toolWriteTest, APortThatDoesNotOpenSaysWhy) {
    std::ofstream(dir_.File("COM8")) << "a plain file";
    test::Pty held;
    std::filesystem::create_symlink(held.DevicePath(), dir_.File("COM9"));
    PosixSerial holder;
    const PortHandleType holding = holder.Open("COM9");
    ASSERT_NE(holding, kNoPort);
    struct Case {
        std::string port;
        std::string cause;
        std::string text;
    };
    const Case cases[] = {
        {"COM7", "no_such_port", "Порт не найден: нет устройства " + dir_.File("COM7") + "."},
        {"COM8", "not_a_serial_port", "Это не последовательный порт (" + dir_.File("COM8") + ")."},
        {"COM9", "held_by_another", "Порт занят другой программой (" + dir_.File("COM9") + ")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        for (const bool bus : {false, true}) {
            const std::string error = bus ? "Ошибка записи в WriteBlock. Потерян Com порт."
                                          : "Ошибка чтения Com-порта в ReadProg.";
            std::vector<std::string> args = {"write", "--json", "--port", c.port};
            if (bus) {
                args.insert(args.end(), {"--mode", "rs485"});
            }
            args.push_back(file_);
            const ProcessResult json = RunGl7tool(args);
            EXPECT_EQ(json.exitCode, 2);
            const auto lines = test::JsonLines(json.out);
            ASSERT_GE(lines.size(), 2u) << json.out;
            EXPECT_EQ(
                lines[lines.size() - 2],
                (nlohmann::json{{"error", error}, {"cause", c.cause}, {"cause_text", c.text}}));
        }
        const ProcessResult text = RunGl7tool({"write", "--port", c.port, file_});
        EXPECT_EQ(text.exitCode, 2);
        EXPECT_NE(text.err.find("gl7tool: Ошибка чтения Com-порта в ReadProg.\ngl7tool: " + c.text +
                                "\n"),
                  std::string::npos)
            << text.err;
    }
    holder.Close(holding);
}

}  // namespace
}  // namespace gl7
