/*
 * Opens a pseudo-terminal master at construction and keeps the device path the code under test
 * opens. Send and Receive work on the master; CloseMaster or the destructor closes it and sets it
 * to -1.
 */
#include "tests/support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace gl7::test {

Pty::Pty() {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_CLOEXEC keeps
    // started children from inheriting the master; grantpt and unlockpt must succeed before the
    // device side can be opened.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("cannot make a pty");
    }
    // ptsname returns a static buffer, so its text is copied at once.
    const char* name = ::ptsname(master_);
    if (name == nullptr) {
        throw std::runtime_error("ptsname failed");
    }
    device_ = name;
}

Pty::~Pty() {
    CloseMaster();
}

void Pty::CloseMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void Pty::Send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A partial write is continued from where it stopped; 0 or an error throws.
        const ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            throw std::runtime_error("pty write failed");
        }
        done += static_cast<std::size_t>(put);
    }
}

std::string Pty::Receive(std::size_t count, int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    while (out.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd p{master_, POLLIN, 0};
        // Returns what has arrived so far, possibly fewer than `count` bytes, on a timeout, a
        // hang-up or an error.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN)) {
            break;
        }
        char buffer[512];
        // Reads no more than is still wanted, so later bytes stay for the next Receive.
        const ssize_t got = ::read(master_, buffer, std::min(sizeof buffer, count - out.size()));
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

}  // namespace gl7::test
