// The sound file reader on each system: every byte as it is on disk, names in
// any script, skips by seeking, streams read whole, and the sharing the
// programming runs rely on.
#include "sound/ByteFile.h"

#include <cerrno>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriterHoldsFile.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace gl7 {
namespace {

using test::TempDir;

std::vector<std::uint8_t> ReadAll(ByteFile& file) {
    std::vector<std::uint8_t> bytes;
    while (!file.AtEnd()) {
        bytes.push_back(file.ReadByte());
    }
    return bytes;
}

int ErrorOfOpen(const std::string& path, ByteFile::Sharing sharing) {
    try {
        ByteFile file(path, sharing);
        return 0;
    } catch (const InputOutputError& error) {
        return error.errorNumber();
    }
}

TEST(ByteFileTest, EveryByteComesBackAsItIsOnDisk) {
    // CR LF pairs, a lone LF and 0x1A (the end of a text file on Windows)
    // are where a reader in text mode would go wrong; 9000 bytes take more
    // than one buffer.
    std::vector<std::uint8_t> bytes = {'\r', '\n', 0x1A, '\n', 0x00, '\r', '\n'};
    for (int i = 0; i < 9000; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i * 7));
    }
    TempDir dir;
    for (const char* name : {"plain.wav", "Речь №1 — ёлка.wav"}) {
        SCOPED_TRACE(name);
        ByteFile file(dir.Write(name, bytes));
        EXPECT_EQ(file.Size(), bytes.size());
        EXPECT_EQ(ReadAll(file), bytes);
        file.Close();
    }
}

// Two stations may write one message file on two ports at once; a program
// writing the file keeps the runs out, and a run keeps writers out.
TEST(ByteFileTest, RunsShareTheFileAndKeepWritersOut) {
    TempDir dir;
    const std::string path = dir.Write("message.wav", {1, 2, 3});
    {
        ByteFile first(path, ByteFile::Sharing::DenyWriters);
        EXPECT_EQ(ErrorOfOpen(path, ByteFile::Sharing::DenyWriters), 0) << "a second run reads it";
        EXPECT_EQ(ErrorOfOpen(path, ByteFile::Sharing::Shared), 0);
        EXPECT_FALSE(test::WriterHoldsFile(path).Holds());
    }
    {
        test::WriterHoldsFile writer(path);
        ASSERT_TRUE(writer.Holds()) << "free again after the close";
        EXPECT_EQ(ErrorOfOpen(path, ByteFile::Sharing::DenyWriters), EBUSY);
        EXPECT_EQ(ErrorOfOpen(path, ByteFile::Sharing::Shared), 0);
    }
}

// A skip is a seek: it lands where byte-by-byte reading would, and says when
// the file ends first, whether the bytes are in the buffer, in the file or in
// memory.
TEST(ByteFileTest, SkipLandsWhereReadingWouldAndStopsAtTheEnd) {
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    TempDir dir;
    const std::string path = dir.Write("skip.wav", bytes);
    const auto contents = std::make_shared<const std::vector<std::uint8_t>>(bytes);
    struct Case {
        std::uint64_t readFirst;
        std::uint64_t skip;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, true},       {1, 3, true},      {10, 5000, true},          {4095, 1, true},
        {4096, 4096, true}, {100, 9899, true}, {100, 9900, true},         {100, 9901, false},
        {0, 10000, true},   {0, 10001, false}, {5, 0xFFFFFFFFull, false},
    };
    for (const Case& c : cases) {
        for (const bool inMemory : {false, true}) {
            SCOPED_TRACE(std::to_string(c.readFirst) + " then " + std::to_string(c.skip) +
                         (inMemory ? " in memory" : " on disk"));
            auto file = inMemory ? std::make_unique<ByteFile>(path, contents)
                                 : std::make_unique<ByteFile>(path);
            for (std::uint64_t i = 0; i < c.readFirst; ++i) {
                ASSERT_EQ(file->ReadByte(), bytes[i]);
            }
            ASSERT_EQ(file->Skip(c.skip), c.fits);
            if (c.fits) {
                const std::vector<std::uint8_t> rest(
                    bytes.begin() + static_cast<std::ptrdiff_t>(c.readFirst + c.skip), bytes.end());
                EXPECT_EQ(ReadAll(*file), rest);
            }
        }
    }
}

#ifndef _WIN32
// A pipe has no size (it reports 0) and gives its bytes once: it is not
// opened as a file, and is read whole instead, to its end.
TEST(ByteFileTest, PipeIsReadWholeNotOpened) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    EXPECT_TRUE(ByteFile::IsStream(path));
    TempDir dir;
    EXPECT_FALSE(ByteFile::IsStream(dir.Write("plain.wav", {1})));
    EXPECT_FALSE(ByteFile::IsStream(dir.Path().string()));
    EXPECT_FALSE(ByteFile::IsStream(dir.File("missing.wav")));
    EXPECT_EQ(ErrorOfOpen(path, ByteFile::Sharing::Shared), EINVAL);

    std::vector<std::uint8_t> bytes(70000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    // More than a pipe holds: the writer goes on while the reader reads.
    std::thread writer([&] {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(ends[1], bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
    });
    const auto read = ByteFile::ReadWhole(path, 1 << 20, 10000, [] { return false; });
    writer.join();
    ::close(ends[0]);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, bytes);
}

TEST(ByteFileTest, PipeReadWholeEndsAtItsLimitsAndOnCancel) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    ASSERT_EQ(::write(ends[1], "RIFF....", 8), 8);
    // Too long.
    try {
        ByteFile::ReadWhole(path, 4, 0, [] { return false; });
        ADD_FAILURE() << "read more than the limit";
    } catch (const InputOutputError& error) {
        EXPECT_EQ(error.errorNumber(), EFBIG);
    }
    // Cancelled while the writer says nothing.
    EXPECT_FALSE(ByteFile::ReadWhole(path, 100, 0, [] { return true; }).has_value());
    // Silent too long (the writer neither writes nor closes).
    try {
        ByteFile::ReadWhole(path, 100, 300, [] { return false; });
        ADD_FAILURE() << "waited past the silence limit";
    } catch (const InputOutputError& error) {
        EXPECT_EQ(error.errorNumber(), ETIMEDOUT);
    }
    ::close(ends[1]);
    ::close(ends[0]);
}
#endif

}  // namespace
}  // namespace gl7
