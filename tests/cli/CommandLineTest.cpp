// gl7tool's commands run in process, against gl7sim on a pty: the same
// results and lines as the program gives.
#include "cli/CommandLine.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/EnvVar.h"
#include "tests/support/FlashDifference.h"
#include "tests/support/JsonLines.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace gl7 {
namespace {

// Standard output sent to a file while it lives.
class CapturedOutput {
  public:
    explicit CapturedOutput(std::string path) : path_(std::move(path)) {
        std::fflush(stdout);
        saved_ = ::dup(1);
        std::FILE* file = std::fopen(path_.c_str(), "w");
        ::dup2(::fileno(file), 1);
        std::fclose(file);
    }
    ~CapturedOutput() { Restore(); }
    std::string Text() {
        Restore();
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

  private:
    void Restore() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            ::dup2(saved_, 1);
            ::close(saved_);
            saved_ = -1;
        }
    }
    std::string path_;
    int saved_ = -1;
};

class CommandLineTest : public ::testing::Test {
  protected:
    CommandLineTest() {
        test::WavBuilder b;
        b.samples = 1000;
        sound_ = b.Build();
        for (std::size_t i = 44; i < sound_.size(); ++i) {
            sound_[i] = static_cast<std::uint8_t>(i * 7);
        }
        file_ = dir_.Write("message.wav", sound_);
    }

    // Runs gl7tool with `args` in this process; its exit code, and its
    // standard output in `out`.
    int Run(std::vector<std::string> args, std::string& out) {
        args.insert(args.begin(), "gl7tool");
        std::vector<const char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(arg.c_str());
        }
        CapturedOutput captured((dir_.Path() / "out.txt").string());
        const int code = tools::RunCommandLine(static_cast<int>(argv.size()), argv.data());
        out = captured.Text();
        return code;
    }

    test::TempDir dir_;
    test::ScopedEnv portDir_{"GL7_PORT_DIR", dir_.Path().string()};
    std::vector<std::uint8_t> sound_;
    std::string file_;
};

// Both modes write the file, and the JSON lines carry the run's steps with
// their numbers: the blocks counted up to all of them.
TEST_F(CommandLineTest, WriteInProcessReportsItsSteps) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> tool;
    };
    const Case cases[] = {
        {"auto at 500000", {"--start", "programming"}, {"--speed", "500000"}},
        {"rs485 E9", {"--mode", "rs485", "--bus", "E9"}, {"--mode", "rs485", "--bus", "E9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimProcess sim(dir_.Path().string(), "COM1", c.sim);
        std::vector<std::string> args = {"write", "--json", "--port", "COM1", "--chip", "2"};
        args.insert(args.end(), c.tool.begin(), c.tool.end());
        args.push_back(file_);
        std::string out;
        EXPECT_EQ(Run(args, out), 0) << out;
        const auto lines = test::JsonLines(out);
        std::uint32_t lastBlock = 0;
        std::uint32_t blocks = 0;
        bool written = false;
        for (const auto& line : lines) {
            if (line.value("step", "") == "block_written") {
                EXPECT_GT(line["block"].get<std::uint32_t>(), lastBlock);
                lastBlock = line["block"];
                blocks = line["blocks"];
            }
            written = written || line.value("step", "") == "flash_written";
        }
        EXPECT_EQ(blocks, (sound_.size() + 127) / 128);
        EXPECT_EQ(lastBlock, blocks);
        EXPECT_TRUE(written) << out;
        EXPECT_EQ(lines.back().value("result", ""), "done") << out;
        sim.Stop();
        const auto difference = test::FirstFlashDifference(sim.Image(), sound_, 0x10000);
        EXPECT_FALSE(difference) << difference->Describe();
    }
}

// A port with nothing behind it: the error says why, as a value the session
// kept, not one rebuilt afterwards.
TEST_F(CommandLineTest, PortThatDoesNotOpenSaysWhy) {
    std::string out;
    EXPECT_EQ(Run({"write", "--json", "--port", "COM7", file_}, out), 2);
    const auto lines = test::JsonLines(out);
    ASSERT_GE(lines.size(), 2u) << out;
    EXPECT_EQ(lines[lines.size() - 2].value("cause", ""), "no_such_port") << out;
    EXPECT_EQ(lines.back().value("result", ""), "error") << out;
}

}  // namespace
}  // namespace gl7
