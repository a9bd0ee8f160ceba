// The sound file reader on each system: every byte as it is on disk, names in
// any script, and the exclusive open the programming runs rely on.
#include "sound/ByteFile.h"

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "tests/support/TempDir.h"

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

TEST(ByteFileTest, ExclusiveOpenIsRefusedWhileAnotherExclusiveOpenHoldsTheFile) {
    TempDir dir;
    const std::string path = dir.Write("held.wav", {1, 2, 3});
    {
        ByteFile holder(path, ByteFile::Sharing::Exclusive);
        EXPECT_EQ(ErrorOfOpen(path, ByteFile::Sharing::Exclusive), EBUSY);
    }
    EXPECT_EQ(ErrorOfOpen(path, ByteFile::Sharing::Exclusive), 0) << "free again after the close";
}

#ifdef _WIN32
TEST(ByteFileTest, ExclusiveOpenRefusesAFileOpenForWritingAndSharedDoesNot) {
    TempDir dir;
    const std::string path = dir.Write("recording.wav", {1, 2, 3});
    std::ofstream writer(test::PathFromUtf8(path), std::ios::binary | std::ios::app);
    ASSERT_TRUE(writer.is_open());
    EXPECT_EQ(ErrorOfOpen(path, ByteFile::Sharing::Exclusive), EBUSY);
    EXPECT_EQ(ErrorOfOpen(path, ByteFile::Sharing::Shared), 0);
}
#endif

}  // namespace
}  // namespace gl7
