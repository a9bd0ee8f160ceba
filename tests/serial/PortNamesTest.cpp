/*
 * Checks how port names and numbers become device files, and how serial settings text is built and
 * parsed. On Windows every number from 1 to 255 is its own \\.\COMn device, and GL7_PORT_DIR is
 * ignored. Elsewhere, numbers map in blocks of 32 to ttyS, ttyUSB and ttyACM, or to COMn files
 * inside GL7_PORT_DIR when it is set and non-empty. ScopedEnv sets or clears the variable for the
 * span of one test. The settings tests require that text the parser rejects leaves the control
 * block untouched.
 */
#include "serial/PortNames.h"

#include <gtest/gtest.h>

#include "serial/CommSettings.h"
#include "tests/support/EnvVar.h"

namespace gl7 {
namespace {

using test::ScopedEnv;

#ifdef _WIN32
TEST(PortNamesTest, EveryNumberIsItsOwnDeviceAndPortDirMeansNothing) {
    ScopedEnv dir("GL7_PORT_DIR", "C:\\ports");
    // 0 and 256 fall outside 1 to 255 and map to nothing.
    const std::pair<int, std::optional<std::string>> cases[] = {
        {1, "\\\\.\\COM1"},     {9, "\\\\.\\COM9"}, {10, "\\\\.\\COM10"},
        {255, "\\\\.\\COM255"}, {0, std::nullopt},  {256, std::nullopt},
    };
    for (const auto& [number, file] : cases) {
        EXPECT_EQ(DeviceFileForPortNumber(number), file) << number;
    }
    const std::pair<std::string, std::optional<std::string>> names[] = {
        {"com12", "\\\\.\\COM12"},        {"\\\\.\\Com7", "\\\\.\\COM7"},
        {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},  // another driver's port, by its device path
        {"/dev/ttyS0", std::nullopt},     {"C:\\sound.wav", std::nullopt},
    };
    for (const auto& [name, file] : names) {
        EXPECT_EQ(DeviceFileForPortName(name), file) << name;
    }
}
#else
TEST(PortNamesTest, DefaultMapping) {
    ScopedEnv noDir("GL7_PORT_DIR", std::nullopt);
    // Each block of 32 numbers starts a new device family: 40, for instance, is 40-33 = 7 into the
    // USB block, giving /dev/ttyUSB7. 97 and above have no mapping.
    const std::pair<int, std::optional<std::string>> cases[] = {
        {1, "/dev/ttyS0"},    {32, "/dev/ttyS31"},   {33, "/dev/ttyUSB0"}, {64, "/dev/ttyUSB31"},
        {65, "/dev/ttyACM0"}, {96, "/dev/ttyACM31"}, {97, std::nullopt},   {255, std::nullopt},
        {0, std::nullopt},    {256, std::nullopt},
    };
    for (const auto& [number, file] : cases) {
        EXPECT_EQ(DeviceFileForPortNumber(number), file) << number;
    }
}

TEST(PortNamesTest, EmptyPortDirIsUnset) {
    // An empty value behaves like an unset one and falls back to the default mapping.
    ScopedEnv empty("GL7_PORT_DIR", "");
    EXPECT_EQ(DeviceFileForPortNumber(1), "/dev/ttyS0");
}

TEST(PortNamesTest, PortDirMapsEveryNumberInsideIt) {
    ScopedEnv dir("GL7_PORT_DIR", "/tmp/ports");
    EXPECT_EQ(DeviceFileForPortNumber(1), "/tmp/ports/COM1");
    EXPECT_EQ(DeviceFileForPortNumber(255), "/tmp/ports/COM255");
    for (int n = 1; n <= 255; ++n) {
        const auto file = DeviceFileForPortName("\\\\.\\Com" + std::to_string(n));
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->rfind("/tmp/ports/COM", 0), 0u) << *file;
    }
}

#endif

TEST(PortNamesTest, NamesOfPorts) {
    // A name must be COM in any case, optionally after \\.\, followed by a number from 1 to 255
    // with no leading zeros, sign or trailing characters.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"COM3", 3},
        {"\\\\.\\COM3", 3},
        {"\\\\.\\Com12", 12},
        {"com255", 255},
        {"\\\\.\\cOm7", 7},
        {"COM0", std::nullopt},
        {"COM256", std::nullopt},
        {"COM03", std::nullopt},
        {"COM", std::nullopt},
        {"COM3x", std::nullopt},
        {"LPT1", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
        {"COM-1", std::nullopt},
    };
    for (const auto& [name, number] : cases) {
        EXPECT_EQ(PortNumberOfName(name), number) << name;
    }
#ifndef _WIN32
    // Outside Windows a full device path is used as it is, while a bare device name without /dev/
    // is refused on every platform.
    EXPECT_EQ(DeviceFileForPortName("/dev/pts/4"), "/dev/pts/4");
#endif
    EXPECT_EQ(DeviceFileForPortName("ttyS0"), std::nullopt);
}

TEST(CommSettingsTest, TextIsBuiltAndReadBack) {
    EXPECT_EQ(BuildDcbText(10417), "baud=10417 parity=n data=8 stop=1 octs=off");
    EXPECT_EQ(BuildDcbText(500000), "baud=500000 parity=n data=8 stop=1 octs=off");

    // Every field starts away from the built text's values, so the equality shows that
    // BuildCommDcb overwrote all five.
    SerialControlBlock dcb{9600, 7, Parity::Even, StopBits::Two, true};
    ASSERT_TRUE(BuildCommDcb(BuildDcbText(62500), dcb));
    EXPECT_EQ(dcb, (SerialControlBlock{62500, 8, Parity::None, StopBits::One, false}));
}

TEST(CommSettingsTest, UnreadableTextIsRefusedWhole) {
    const char* refused[] = {
        "",
        "baud=",
        "baud=0",
        "baud=-5 parity=n",
        "baud=9600 parity=x",
        "baud=9600 data=9",
        "baud=9600 stop=3",
        "baud=9600 octs=maybe",
        "baud=9600 speed=fast",
        "baud 9600",
        "baud=12ab",
    };
    for (const char* text : refused) {
        SerialControlBlock dcb{9600, 7, Parity::Even, StopBits::Two, true};
        const SerialControlBlock before = dcb;
        // Refusal is all or nothing: even when an earlier key such as baud=9600 parses, a later
        // bad key leaves dcb as it was.
        EXPECT_FALSE(BuildCommDcb(text, dcb)) << text;
        EXPECT_EQ(dcb, before) << text;
    }
    SerialControlBlock dcb{};
    // Keys may come in any order and need not include baud; stop=1.5 maps to OnePointFive.
    EXPECT_TRUE(BuildCommDcb("parity=e stop=1.5 data=7", dcb));
    EXPECT_EQ(dcb.ParityMode, Parity::Even);
    EXPECT_EQ(dcb.StopBitsMode, StopBits::OnePointFive);
    EXPECT_EQ(dcb.ByteSize, 7);
}

}  // namespace
}  // namespace gl7
