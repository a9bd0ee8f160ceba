#include "sound/ByteFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Errors.h"

// The system's open, read, seek, size and close live beside this file, one
// file per system (ByteFilePosix.cpp, ByteFileWin32.cpp).

namespace gl7 {

ByteFile::ByteFile(const std::string& path, FileContents contents)
    : path_(path), contents_(std::move(contents)) {}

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

bool ByteFile::Fill() {
    if (!contents_) {
        return FillFromSystem();
    }
    const std::uint64_t left =
        contents_->size() - std::min<std::uint64_t>(contentsAt_, contents_->size());
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
    std::copy_n(contents_->begin() + static_cast<std::ptrdiff_t>(contentsAt_), count,
                buffer_.begin());
    contentsAt_ += count;
    next_ = 0;
    end_ = count;
    return count > 0;
}

bool ByteFile::Skip(std::uint64_t count) {
    const std::size_t buffered = end_ - next_;
    if (count <= buffered) {
        next_ += static_cast<std::size_t>(count);
        return true;
    }
    count -= buffered;
    next_ = end_;
    // A seek instead of reads: a chunk of gigabytes is passed over at once.
    const std::uint64_t at = contents_ ? contentsAt_ : SystemPosition();
    const std::uint64_t size = Size();
    if (at > size || count > size - at) {
        return false;
    }
    if (contents_) {
        contentsAt_ = at + count;
    } else {
        SystemSeek(at + count);
    }
    return true;
}

void ByteFile::Fail(const char* what, int errorNumber) const {
    throw InputOutputError(std::string(what) + " \"" + path_ + "\": " + std::strerror(errorNumber),
                           errorNumber);
}

}  // namespace gl7
