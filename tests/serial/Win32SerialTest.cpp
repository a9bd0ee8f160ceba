// The Win32 backend where no port is needed: opens that fail tell why, and a
// port that is not open is refused by every call. Its work on a real line is
// tested end to end under Wine (scripts/test-windows.sh).
#include "serial/Win32Serial.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "serial/PortOpenFailureText.h"
#include "serial/SystemErrorText.h"
#include "tests/support/TempDir.h"

namespace gl7 {
namespace {

TEST(Win32SerialTest, FailedOpensKeepTheirCause) {
    test::TempDir dir;
    const std::string file = "\\\\.\\" + dir.Write("Речь.wav", {1, 2, 3});
    struct Case {
        std::string name;
        PortOpenFailure cause;
        std::string deviceFile;
    };
    const Case cases[] = {
        {"COM200", PortOpenFailure::NoSuchPort, "\\\\.\\COM200"},
        {"\\\\.\\Com201", PortOpenFailure::NoSuchPort, "\\\\.\\COM201"},
        {"LPT", PortOpenFailure::NoSuchPort, ""},
        {file, PortOpenFailure::NotASerialPort, file},  // a disk file named as a device
    };
    Win32Serial serial;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serial.Open(c.name), kNoPort);
        EXPECT_EQ(serial.LastOpenError().cause, c.cause);
        EXPECT_EQ(serial.LastOpenError().deviceFile, c.deviceFile);
    }
    EXPECT_EQ(serial.LastOpenError().systemError, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(serial.Open("COM200"), kNoPort);
    EXPECT_EQ(serial.LastOpenError().systemError, ERROR_FILE_NOT_FOUND);
}

TEST(Win32SerialTest, APortThatIsNotOpenIsRefused) {
    Win32Serial serial;
    std::uint8_t byte = 0;
    SerialControlBlock settings{10417, 8, Parity::None, StopBits::One, false};
    for (const PortHandleType port : {kNoPort, PortHandleType{0}, PortHandleType{4}}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(serial.Read(port, &byte, 1).failed);
        EXPECT_TRUE(serial.Write(port, &byte, 1).failed);
        EXPECT_FALSE(serial.GetState(port, settings));
        EXPECT_FALSE(serial.SetState(port, settings));
        EXPECT_FALSE(serial.SetTimeouts(port, kLinkTimeouts));
        EXPECT_FALSE(serial.SetupQueues(port, 8192, 8192));
        EXPECT_FALSE(serial.Purge(port));
        serial.Close(port);  // harmless
    }
}

TEST(Win32SerialTest, OtherFailuresAreToldInTheSystemsWords) {
    const std::string reason = SystemErrorText(ERROR_GEN_FAILURE);
    ASSERT_FALSE(reason.empty());
    EXPECT_NE(reason.back(), '.');
    EXPECT_NE(reason.back(), '\n');
    const std::string text =
        PortOpenFailureText({PortOpenFailure::Other, ERROR_GEN_FAILURE, "\\\\.\\COM3"});
    EXPECT_NE(text.find("\\\\.\\COM3"), std::string::npos) << text;
    EXPECT_NE(text.find(reason), std::string::npos) << text;
}

}  // namespace
}  // namespace gl7
