/*
 * Checks the ports command against a port folder set by GL7_PORT_DIR. The fixture fills it with
 * links named COM2, COM9 and COM4 to three ptys, a dangling link COM6 and a plain file COM7, and
 * holds COM4 open itself. Only COM2 and COM9 must be listed, in both JSON and text, and a strace
 * run must show every read-write open landing inside that folder.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "serial/PosixSerial.h"
#include "tests/support/EnvVar.h"
#include "tests/support/JsonLines.h"
#include "tests/support/Pty.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace gl7 {
namespace {

using test::ProcessResult;
using test::RunProcess;

class Gl7toolPortsTest : public ::testing::Test {
  protected:
    Gl7toolPortsTest() {
        std::filesystem::create_symlink(com9_.DevicePath(), dir_.File("COM9"));
        std::filesystem::create_symlink(com2_.DevicePath(), dir_.File("COM2"));
        std::filesystem::create_symlink(held_.DevicePath(), dir_.File("COM4"));
        std::filesystem::create_symlink(dir_.File("gone"), dir_.File("COM6"));
        std::ofstream(dir_.File("COM7")) << "not a port";
        // COM4's pty is held open for the whole test. The listing leaves it out.
        holding_ = holder_.Open(held_.DevicePath());
    }
    // The held port is closed again when the test ends.
    ~Gl7toolPortsTest() override { holder_.Close(holding_); }

    test::TempDir dir_;
    test::ScopedEnv portDir_{"GL7_PORT_DIR", dir_.Path().string()};
    test::Pty com2_, com9_, held_;
    PosixSerial holder_;
    PortHandleType holding_ = kNoPort;
};

TEST_F(Gl7toolPortsTest, ListsThePortsThatOpenWithTheirDevices) {
    ASSERT_NE(holding_, kNoPort);
    const ProcessResult json = RunProcess({GL7TOOL_PATH, "ports", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(test::JsonLines(json.out),
              (std::vector<nlohmann::json>{
                  nlohmann::json::array({{{"name", "COM2"}, {"device", com2_.DevicePath()}},
                                         {{"name", "COM9"}, {"device", com9_.DevicePath()}}})}))
        << json.out;

    const ProcessResult text = RunProcess({GL7TOOL_PATH, "ports"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, "COM2\t" + com2_.DevicePath() + "\nCOM9\t" + com9_.DevicePath() + "\n");

    EXPECT_EQ(RunProcess({GL7TOOL_PATH, "ports", "--bogus"}).exitCode, 64);
}

// With GL7_PORT_DIR set, the scan opens nothing outside that folder: the
// system calls themselves are watched.
TEST_F(Gl7toolPortsTest, ScanOpensNothingOutsideThePortFolder) {
    ASSERT_TRUE(test::OnPath("strace")) << "strace is installed by scripts/install-deps.sh";
    const std::string log = dir_.File("strace.log");
    const ProcessResult run = RunProcess(
        {"strace", "-f", "-e", "trace=open,openat,openat2", "-o", log, GL7TOOL_PATH, "ports"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::ifstream in(log);
    std::string line;
    int portOpens = 0;
    while (std::getline(in, line)) {
        // Ports are opened for reading and writing; libraries and locale files are not.
        if (line.find("O_RDWR") == std::string::npos) {
            continue;
        }
        const auto quote = line.find('"');
        ASSERT_NE(quote, std::string::npos) << line;
        // The path is the text between the first two double quotes of the strace line.
        const std::string path = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
        // rfind at position 0 requires the path to begin with the folder's own COM prefix.
        EXPECT_EQ(path.rfind(dir_.Path().string() + "/COM", 0), 0u) << line;
        ++portOpens;
    }
    EXPECT_GE(portOpens, 255) << "every number is tried";
}

}  // namespace
}  // namespace gl7
