// gl7tool write against gl7sim on a pty, end to end.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "serial/PosixSerial.h"
#include "tests/support/JsonLines.h"
#include "tests/support/EnvVar.h"
#include "tests/support/RunProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace gl7 {
namespace {

using test::ProcessResult;
using test::RunProcess;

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
        std::vector<std::string> argv = {GL7TOOL_PATH, "write", "--port", "COM1"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(file_);
        return RunProcess(argv);
    }
    // The file's bytes at `start`, 0xFF to the end of its last block, and
    // nothing else touched.
    void ExpectImage(const test::SimProcess& sim, std::uint32_t start) {
        const auto image = sim.Image();
        ASSERT_EQ(image.size(), 262144u);
        for (std::size_t a = 0; a < image.size(); ++a) {
            const bool inFile = a >= start && a < start + sound_.size();
            ASSERT_EQ(image[a], inFile ? sound_[a - start] : 0xFF) << "address " << a;
        }
    }

    test::TempDir dir_;
    test::ScopedEnv portDir_{"GL7_PORT_DIR", dir_.Path().string()};
    std::vector<std::uint8_t> sound_;
    std::string file_;
};

TEST_F(Gl7toolWriteTest, WritesTheFileInBothModes) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> tool;
        std::uint32_t start;
    };
    const Case cases[] = {
        {"auto, chip 2, 10417", {}, {"--chip", "2"}, 0x10000},
        {"auto, chip 4, 62500", {}, {"--chip", "4", "--speed", "62500"}, 0x30000},
        {"auto, chip 2, 500000", {"--start", "programming"}, {"--chip", "2", "--speed", "500000"}, 0x10000},
        {"rs485, chip 2", {"--mode", "rs485"}, {"--mode", "rs485", "--chip", "2"}, 0x10000},
        {"rs485 E9, chip 4", {"--mode", "rs485", "--bus", "E9"},
         {"--mode", "rs485", "--bus", "E9", "--chip", "4"}, 0x30000},
        {"speed refused: falls back", {"--speed", "refuse"}, {"--chip", "2", "--speed", "62500"}, 0x10000},
        {"corrupted answer: sent again", {"--wrong-answer", "2", "--noise", "2"}, {"--chip", "2"}, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = Sim(c.sim);
        const ProcessResult run = Write(c.tool);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Запись Flash завершена\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\nЗавершено\n"), std::string::npos) << run.out;
        sim->Stop();
        ExpectImage(*sim, c.start);
    }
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
    EXPECT_EQ(lines.front(), (nlohmann::json{{"status", "Открыт порт: \\\\.\\COM1"}})) << run.out;
    EXPECT_TRUE(test::HasLine(lines, {{"status", "Изменение скорости обмена..."}})) << run.out;
    EXPECT_TRUE(test::HasLine(lines, {{"progress", 0}, {"address", 0}})) << run.out;
    EXPECT_TRUE(test::HasLine(lines, {{"progress", 99}, {"address", 640}})) << run.out;
    EXPECT_EQ(lines.back(), (nlohmann::json{{"result", "done"}})) << run.out;
}

TEST_F(Gl7toolWriteTest, RefusalsQuestionsAndUsage) {
    // A refused file: its caption and text.
    test::WavBuilder stereo;
    stereo.channels = 2;
    const ProcessResult refused =
        RunProcess({GL7TOOL_PATH, "write", "--port", "COM1", dir_.Write("st.wav", stereo.Build())});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "Ошибка открытия файла\nЭто не монофоническое звучание.\nКорректное "
                           "воспроизведение невозможно.\n");

    // No file at all.
    const ProcessResult none = RunProcess({GL7TOOL_PATH, "write", "--port", "COM1"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "Не выбран файл\nЗвуковой файл не выбран или выбран неправильно.\n");

    // Longer than the chips from chip 4: without a terminal only --yes goes on.
    test::WavBuilder big;
    big.samples = 65536;  // 65580 bytes > 65536
    const std::string bigFile = dir_.Write("big.wav", big.Build());
    const ProcessResult question =
        RunProcess({GL7TOOL_PATH, "write", "--port", "COM1", "--chip", "4", bigFile});
    EXPECT_EQ(question.exitCode, 1);
    EXPECT_NE(question.out.find("Длина звукового файла (65580) превышает допустимую (65536) и не "
                                "войдет в микросхемы."),
              std::string::npos)
        << question.out;

    // No such port: the run's first operation finds none.
    const ProcessResult noPort = RunProcess({GL7TOOL_PATH, "write", "--port", "COM7", file_});
    EXPECT_EQ(noPort.exitCode, 2);
    EXPECT_NE(noPort.err.find("Ошибка чтения Com-порта в ReadProg."), std::string::npos) << noPort.err;
    const ProcessResult noPortBus =
        RunProcess({GL7TOOL_PATH, "write", "--json", "--mode", "rs485", "--port", "COM7", file_});
    EXPECT_EQ(noPortBus.exitCode, 2);
    const auto busLines = test::JsonLines(noPortBus.out);
    ASSERT_GE(busLines.size(), 2u) << noPortBus.out;
    EXPECT_EQ(busLines[busLines.size() - 2],
              (nlohmann::json{{"error", "Ошибка записи в WriteBlock. Потерян Com порт."}}));
    EXPECT_EQ(busLines.back(), (nlohmann::json{{"result", "error"}}));

    const std::vector<std::vector<std::string>> usages = {
        {"write", file_},
        {"write", "--port", "COM1", "--speed", "9600", file_},
        {"write", "--port", "COM1", "--chip", "5", file_},
        {"write", "--port", "COM1", "--mode", "usb", file_},
        {"write", "--port", "COM1", "--bus", "E7", file_},
        {"write", "--port", "COM1", file_, file_},
        {"write", "--port"},
    };
    for (const auto& args : usages) {
        std::vector<std::string> argv = {GL7TOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult usage = RunProcess(argv);
        EXPECT_EQ(usage.exitCode, 64) << args[args.size() - 2];
        EXPECT_NE(usage.err.find("Usage:"), std::string::npos) << usage.err;
    }
}

TEST_F(Gl7toolWriteTest, ConfirmedLongFileIsWrittenPastTheLastChip) {
    test::WavBuilder b;
    b.samples = 200;
    sound_ = b.Build();
    file_ = dir_.Write("long.wav", sound_);
    auto sim = Sim({"--start", "programming", "--no-pace"});
    // From chip 4 a file whose RIFF size reaches past the flash: confirmed.
    sound_[4] = 0x00;
    sound_[5] = 0x00;
    sound_[6] = 0x01;  // RIFF size 0x10000: TotalLength 65544 > 65536
    file_ = dir_.Write("long.wav", sound_);
    const ProcessResult run = Write({"--chip", "4", "--speed", "500000", "--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    sim->Stop();
    bool beyond = false;
    for (const nlohmann::json& entry : sim->LogEntries()) {
        beyond = beyond || entry.value("event", "") == "beyond_flash";
    }
    EXPECT_TRUE(beyond) << "the last block lies past 262144 and is reported, not wrapped";
    const auto image = sim->Image();
    EXPECT_EQ(image[0x30000], sound_[0]);
    EXPECT_EQ(image[0], 0xFF) << "nothing wrapped to the start";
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
        test::ChildProcess tool({GL7TOOL_PATH, "write", "--port", "COM1", file_}, dir_.File("tool"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(tool.Wait(0), -2) << "still waiting for the device";
        tool.Signal(signal);
        EXPECT_EQ(tool.Wait(10000), 3) << tool.Out() << tool.Err();
        EXPECT_NE(tool.Out().find("cancelled"), std::string::npos) << tool.Out();
        // The port was released.
        PosixSerial serial;
        const PortHandleType port = serial.Open("COM1");
        EXPECT_NE(port, kNoPort);
        serial.Close(port);
    }
}

}  // namespace
}  // namespace gl7
