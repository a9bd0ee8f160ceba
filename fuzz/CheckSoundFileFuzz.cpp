// Feeds arbitrary bytes to the sound file check as the content of a file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sound/CheckSoundFile.h"

namespace {

// One in-memory file, rewritten for every input: no disk traffic.
int MemoryFile() {
    static const int fd = [] {
        const int created = ::memfd_create("gl7-fuzz-wav", MFD_CLOEXEC);
        if (created < 0) {
            std::abort();
        }
        return created;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = MemoryFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    gl7::SharedState state;
    const gl7::SoundCheckResult result =
        gl7::CheckSoundFile(state, "/proc/self/fd/" + std::to_string(fd));
    // What the check promises whatever the input.
    if (state.SoundFile != -1) {
        std::abort();
    }
    if (result.Accepted() != !state.SoundFileName.empty()) {
        std::abort();
    }
    if (result.Accepted() && (size < 44 || state.DataSize > 262144)) {
        std::abort();
    }
    return 0;
}
