/*
 * Exercises PosixSerial against a pseudo-terminal, opening it either by its device path or by
 * COM-style names that are symlinks in a temporary port directory named through GL7_PORT_DIR. The
 * tests cover several areas: baud rates that are set and read back, raw transfer of every byte
 * value, refusal of a second open, read timeouts, purge, errors when the peer closes, the cause
 * kept for a failed open, and the port scan done through PortAccess. Each test gets a fresh
 * directory, environment variable, pty and PosixSerial from the fixture.
 */
#include "serial/PosixSerial.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "core/StartupChoices.h"
#include "serial/PortAccess.h"
#include "tests/support/EnvVar.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"

namespace gl7 {
namespace {

using test::Pty;

// Members are built in declaration order, so dir_ exists before portDir_ reads its path, and the
// variable is set before any Open looks up a COM name.
class PosixSerialPtyTest : public ::testing::Test {
  protected:
    // Sets 8 data bits, no parity, one stop bit and no CTS flow at the given speed, with short
    // timeouts. The silent-line test expects a one-byte read under these timeouts to wait at least
    // 3 ms. A failed open is returned unchanged, so the caller's ASSERT catches it.
    PortHandleType OpenRaw(const std::string& path, std::uint32_t baud = 10417) {
        const PortHandleType port = serial_.Open(path);
        if (port != kNoPort) {
            SerialControlBlock dcb{baud, 8, Parity::None, StopBits::One, false};
            EXPECT_TRUE(serial_.SetState(port, dcb));
            EXPECT_TRUE(serial_.SetTimeouts(port, {2, 2, 1, 2, 2}));
        }
        return port;
    }

    test::TempDir dir_;
    test::ScopedEnv portDir_{"GL7_PORT_DIR", dir_.Path().string()};
    Pty pty_;
    PosixSerial serial_;
};

TEST_F(PosixSerialPtyTest, OddSpeedsAreSetAndReadBack) {
    // Opened without OpenRaw, so the parity, stop bits and CTS checked below are what a fresh open
    // reports.
    const PortHandleType port = serial_.Open(pty_.DevicePath());
    ASSERT_NE(port, kNoPort);
    for (std::uint32_t baud : {10417u, 62500u, 500000u, 1200u}) {
        // GetState first, so only speed and byte size are changed and every other field goes back
        // as the port had it.
        SerialControlBlock dcb{};
        ASSERT_TRUE(serial_.GetState(port, dcb));
        dcb.BaudRate = baud;
        dcb.ByteSize = 8;
        ASSERT_TRUE(serial_.SetState(port, dcb)) << baud;
        SerialControlBlock back{};
        ASSERT_TRUE(serial_.GetState(port, back));
        EXPECT_EQ(back.BaudRate, baud);
        EXPECT_EQ(back.ByteSize, 8);
        EXPECT_EQ(back.ParityMode, Parity::None);
        EXPECT_EQ(back.StopBitsMode, StopBits::One);
        EXPECT_FALSE(back.OutxCtsFlow);
    }
    // A value-initialised block has BaudRate 0.
    SerialControlBlock zero{};
    EXPECT_FALSE(serial_.SetState(port, zero));  // no speed at all is refused
    serial_.Close(port);
}

TEST_F(PosixSerialPtyTest, RawModeCarriesEveryByteBothWays) {
    const PortHandleType port = OpenRaw(pty_.DevicePath());
    ASSERT_NE(port, kNoPort);
    // Every byte value once: iota counts the chars up from 0 to 255, wrapping through the signed
    // range where char is signed.
    std::string all(256, '\0');
    std::iota(all.begin(), all.end(), '\0');
    // CR and LF in both orders and the trailing control characters are what a terminal line
    // discipline not in raw mode would translate or act on. The whole text is 4 + 256 + 4 = 264
    // bytes.
    const std::string text = "\r\n\n\r" + all + "\x03\x11\x13\x04";

    pty_.Send(text);
    std::vector<std::uint8_t> in(text.size());
    std::size_t got = 0;
    // In pieces of every size, as the link reads: what one read took from
    // the driver beyond its piece comes with the next.
    const std::size_t pieces[] = {1, 1, 4, 1, 135, 2, 9};
    // The pieces cycle every 7 tries, and each is cut to what is still missing. A read may return
    // fewer bytes than asked, or 0 when it times out, so only the total is checked.
    for (std::size_t tries = 0; tries < 1000 && got < in.size(); ++tries) {
        const std::size_t piece = std::min(in.size() - got, pieces[tries % std::size(pieces)]);
        const IoResult r = serial_.Read(port, in.data() + got, piece);
        ASSERT_FALSE(r.failed);
        got += r.count;
    }
    ASSERT_EQ(got, text.size());
    EXPECT_EQ(std::string(in.begin(), in.end()), text);

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t put = 0;
    // Writes may be partial: each pass resends from the first byte not yet taken.
    for (int tries = 0; tries < 100 && put < text.size(); ++tries) {
        const IoResult r = serial_.Write(port, bytes + put, text.size() - put);
        ASSERT_FALSE(r.failed);
        put += r.count;
    }
    EXPECT_EQ(pty_.Receive(text.size(), 2000), text);
    serial_.Close(port);
}

TEST_F(PosixSerialPtyTest, SecondOpenIsRefusedByAnyNameAndProcess) {
    // The link lives in the port directory, so "COM4", and the same name with the device-namespace
    // prefix, both resolve to the pty.
    std::filesystem::create_symlink(pty_.DevicePath(), dir_.File("COM4"));
    const PortHandleType port = OpenRaw("\\\\.\\COM4");
    ASSERT_NE(port, kNoPort);

    PosixSerial other;
    // A second PosixSerial, naming the port with a different letter case.
    EXPECT_EQ(other.Open("\\\\.\\Com4"), kNoPort);
    EXPECT_EQ(other.Open(pty_.DevicePath()), kNoPort);  // another name for the same device
    // The holding instance itself is refused a second handle too.
    EXPECT_EQ(serial_.Open("COM4"), kNoPort);

    const pid_t child = ::fork();
    // The child makes its own PosixSerial, so the refusal must hold across processes, not only
    // within this one. Exit 0 means it was refused.
    if (child == 0) {
        // The child's own deadline: it ends the child, and so the wait below.
        ::alarm(10);
        PosixSerial inChild;
        ::_exit(inChild.Open(pty_.DevicePath()) == kNoPort ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by the alarm has not exited normally, so that case also fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process opened it";

    serial_.Close(port);
    // A different instance, with the plain name, proves the close released the port.
    const PortHandleType again = other.Open("COM4");
    EXPECT_NE(again, kNoPort) << "closing frees the port";
    other.Close(again);
}

// At 10417 baud bytes come a millisecond apart. A read that still misses
// some sleeps their line time before it looks again, instead of waking the
// reading thread once a byte; what comes is all read, in order.
TEST_F(PosixSerialPtyTest, ASlowLineWakesTheReaderOnceForSeveralBytes) {
    const PortHandleType port = OpenRaw(pty_.DevicePath());
    ASSERT_NE(port, kNoPort);
    const std::string sent = "0123456789ABCDEF";
    // The times are taken from one start with sleep_until, so a late wake-up sends the overdue
    // bytes back to back.
    std::thread line([&] {
        // A byte a millisecond, caught up after a delay as a UART's FIFO would.
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
            pty_.Send(sent.substr(i, 1));
        }
    });
    // Counts voluntary context switches of the calling thread only (RUSAGE_THREAD), so the sender
    // thread's sleeps are not counted.
    const auto switches = [] {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    const long before = switches();
    std::string got;
    for (int reads = 0; reads < 1000 && got.size() < sent.size(); ++reads) {
        std::uint8_t in[16];
        // Asks for exactly what is still missing, at most 16 bytes, which fits in.
        const IoResult r = serial_.Read(port, in, sent.size() - got.size());
        ASSERT_FALSE(r.failed);
        got.append(reinterpret_cast<const char*>(in), r.count);
    }
    const long woken = switches() - before;
    line.join();
    EXPECT_EQ(got, sent);
    // 16 bytes with at most 8 wake-ups means on average at least two bytes per wake-up.
    EXPECT_LE(woken, 8) << "woken once a byte";
    serial_.Close(port);
}

TEST_F(PosixSerialPtyTest, SilentLineReadReturnsNoByteAfterTheTimeout) {
    const PortHandleType port = OpenRaw(pty_.DevicePath());
    ASSERT_NE(port, kNoPort);
    std::uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    // Nothing was sent. The read must end as a timeout, count 0 and not failed, unlike the
    // closed-peer case below.
    const IoResult r = serial_.Read(port, &byte, 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.count, 0u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(3));  // it waited the whole 2*1+1 ms
    EXPECT_LT(elapsed, std::chrono::seconds(5));       // and did not hang
    serial_.Close(port);
}

TEST_F(PosixSerialPtyTest, PurgeAfterWriteKeepsTheFrameForALateReader) {
    const PortHandleType port = OpenRaw(pty_.DevicePath());
    ASSERT_NE(port, kNoPort);
    pty_.Send("stale input");
    // poll waits up to 5 s for the stale bytes to be readable, so the purge below has input to
    // discard.
    pollfd in{static_cast<int>(port), POLLIN, 0};
    ASSERT_EQ(::poll(&in, 1, 5000), 1) << "the stale input is there before the write";
    std::uint8_t first = 0;
    ASSERT_EQ(serial_.Read(port, &first, 1).count, 1u);  // the rest may be held by the service
    EXPECT_EQ(first, 's');
    std::string frame(138, '\0');
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // i * 7 is truncated to a char, so the 138-byte frame holds many different byte values.
        frame[i] = static_cast<char>(i * 7);
    }
    const IoResult w =
        serial_.Write(port, reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
    ASSERT_EQ(w.count, frame.size());
    // The purge comes right after the write. The frame must still reach the peer whole, while only
    // the unread input is dropped.
    EXPECT_TRUE(serial_.Purge(port));

    ::usleep(50000);  // the peer reads late
    EXPECT_EQ(pty_.Receive(frame.size(), 2000), frame);
    std::uint8_t byte = 0;
    EXPECT_EQ(serial_.Read(port, &byte, 1).count, 0u) << "the stale input was discarded";
    serial_.Close(port);
}

TEST_F(PosixSerialPtyTest, PeerGoingAwayIsAnErrorNotSilence) {
    const PortHandleType port = OpenRaw(pty_.DevicePath());
    ASSERT_NE(port, kNoPort);
    // With the master side closed, the slave end reads as an error.
    pty_.CloseMaster();
    std::uint8_t byte = 0x55;
    // byte starts as 0x55 so the write below has something to send.
    const IoResult r = serial_.Read(port, &byte, 1);
    EXPECT_TRUE(r.failed);
    // A failed read must carry the system error number, not just the flag.
    EXPECT_NE(r.errorNumber, 0);
    EXPECT_TRUE(serial_.Write(port, &byte, 1).failed);
    serial_.Close(port);
}

TEST_F(PosixSerialPtyTest, NonPortsAreNotOpenedAndSayWhy) {
    // A dangling link counts as no port, while a plain file and a directory count as something
    // that is not a serial port.
    std::filesystem::create_symlink(dir_.File("nowhere"), dir_.File("COM1"));  // dangling
    std::ofstream(dir_.File("COM2")) << "a plain file";
    std::filesystem::create_directory(dir_.File("COM4"));
    struct Case {
        std::string name;
        PortOpenFailure cause;
        std::string deviceFile;
    };
    const Case cases[] = {
        {"COM1", PortOpenFailure::NoSuchPort, dir_.File("COM1")},
        {"COM2", PortOpenFailure::NotASerialPort, dir_.File("COM2")},
        {"COM3", PortOpenFailure::NoSuchPort, dir_.File("COM3")},  // missing
        {"COM4", PortOpenFailure::NotASerialPort, dir_.File("COM4")},
        {"/dev/null", PortOpenFailure::NotASerialPort, "/dev/null"},  // not a terminal
        {"PRN", PortOpenFailure::NoSuchPort, ""},                     // names no device at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serial_.Open(c.name), kNoPort);
        EXPECT_EQ(serial_.LastOpenError().cause, c.cause);
        EXPECT_EQ(serial_.LastOpenError().deviceFile, c.deviceFile);
    }
    // An open that works clears the cause.
    const PortHandleType port = serial_.Open(pty_.DevicePath());
    ASSERT_NE(port, kNoPort);
    // Every field of the error, not only the cause, is back to its default.
    EXPECT_EQ(serial_.LastOpenError(), PortOpenError{});
    serial_.Close(port);
}

TEST_F(PosixSerialPtyTest, APortHeldByAnotherSaysSo) {
    PosixSerial holder;
    const PortHandleType held = holder.Open(pty_.DevicePath());
    ASSERT_NE(held, kNoPort);
    EXPECT_EQ(serial_.Open(pty_.DevicePath()), kNoPort);
    // The cause names the device file that the other holder has open.
    EXPECT_EQ(serial_.LastOpenError().cause, PortOpenFailure::HeldByAnother);
    EXPECT_EQ(serial_.LastOpenError().deviceFile, pty_.DevicePath());
    holder.Close(held);
}

TEST_F(PosixSerialPtyTest, TheActiveConsoleIsNeverOpened) {
    std::ifstream active("/sys/class/tty/console/active");
    std::string name;
    // Reads the first name listed. Without a readable file or a matching /dev entry there is
    // nothing to test.
    if (!(active >> name) || !std::filesystem::exists("/dev/" + name)) {
        GTEST_SKIP() << "this machine has no active console device";
    }
    std::filesystem::create_symlink("/dev/" + name, dir_.File("COM1"));
    // Called with the symlink's path and true, so the check follows the link to the console
    // device.
    EXPECT_TRUE(PosixSerial::IsActiveConsole(dir_.File("COM1")));
    EXPECT_EQ(serial_.Open("COM1"), kNoPort);
    EXPECT_EQ(serial_.LastOpenError().cause, PortOpenFailure::SystemConsole);
    EXPECT_FALSE(PosixSerial::IsActiveConsole(pty_.DevicePath()));
}

TEST_F(PosixSerialPtyTest, ScanListsExactlyThePortsThatOpen) {
    Pty second;
    Pty held;
    // Links: COM12 to a free pty, COM3 to the fixture's pty, COM5 to a pty that is held, and COM7
    // dangling.
    std::filesystem::create_symlink(second.DevicePath(), dir_.File("COM12"));
    std::filesystem::create_symlink(pty_.DevicePath(), dir_.File("COM3"));
    std::filesystem::create_symlink(held.DevicePath(), dir_.File("COM5"));
    std::filesystem::create_symlink(dir_.File("gone"), dir_.File("COM7"));
    PosixSerial holder;
    const PortHandleType holding = holder.Open(held.DevicePath());
    ASSERT_NE(holding, kNoPort);

    SharedState state;
    ApplyStartDefaults(state);
    PortAccess access(state, serial_);
    // Only the two ports that can be opened are listed. COM3 comes before COM12, so the order is
    // by number, not by text, where "COM12" would sort first.
    EXPECT_EQ(access.ScanPorts(), (std::vector<std::string>{"COM3", "COM12"}));
    // Scanning opens and closes each port without leaving one in the shared state.
    EXPECT_EQ(state.PortHandle, kNoPort);

    // And every port the scan listed can be opened again: none was left held.
    access.OpenChosenPort("COM12");
    EXPECT_NE(state.PortHandle, kNoPort);
    access.CloseCommPort();
    holder.Close(holding);
}

}  // namespace
}  // namespace gl7
