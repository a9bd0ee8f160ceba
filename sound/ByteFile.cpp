#include "sound/ByteFile.h"

#include <cerrno>
#include <cstring>

#include "core/Errors.h"

// The system's open, read, size and close live beside this file, one file per
// system (ByteFilePosix.cpp, ByteFileWin32.cpp).

namespace gl7 {

bool ByteFile::AtEnd() {
    return next_ == end_ && !Fill();
}

std::uint8_t ByteFile::ReadByte() {
    if (AtEnd()) {
        // Callers test first; reading past the end is the platform's error.
        Fail("Ошибка чтения файла", EIO);
    }
    return buffer_[next_++];
}

void ByteFile::Fail(const char* what, int errorNumber) const {
    throw InputOutputError(std::string(what) + " \"" + path_ + "\": " + std::strerror(errorNumber),
                           errorNumber);
}

}  // namespace gl7
