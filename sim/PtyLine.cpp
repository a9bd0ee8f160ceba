#include "sim/PtyLine.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "sim/SimOptions.h"

namespace gl7::sim {

PtyLine::PtyLine(const std::string& linkPath) : link_(linkPath) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("cannot make a pseudo-terminal");
    }
    device_ = ::ptsname(master_);
    keeper_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper_ < 0) {
        throw std::runtime_error("cannot open " + device_);
    }
    // Raw from the start: no echo of what the device sends, no line editing.
    termios2 tio{};
    ::ioctl(keeper_, TCGETS2, &tio);
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag =
        (tio.c_cflag & ~static_cast<tcflag_t>(CBAUD | CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 |
        CREAD | CLOCAL | BOTHER;
    tio.c_ispeed = tio.c_ospeed = kDeviceStartBaud;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::ioctl(keeper_, TCSETS2, &tio);
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);

    // Replace a stale link from an earlier run, atomically.
    const std::string temporary = link_ + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(device_.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link_.c_str()) != 0) {
        throw std::runtime_error("cannot make the link " + link_);
    }
}

PtyLine::~PtyLine() {
    Vanish();
}

void PtyLine::Vanish() {
    if (!link_.empty()) {
        ::unlink(link_.c_str());
        link_.clear();
    }
    if (keeper_ >= 0) {
        ::close(keeper_);
        keeper_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

std::uint32_t PtyLine::HostBaud() const {
    termios2 tio{};
    // On a pty master this reads the device side's settings: the host's.
    if (master_ < 0 || ::ioctl(master_, TCGETS2, &tio) != 0) {
        return 0;
    }
    return tio.c_ospeed;
}

bool PtyLine::HostHoldsLine() {
    // Looked up at most every 100 ms: a scan of every process's descriptors
    // costs about a millisecond, and an open port is found well before the
    // host's first wait for an answer ends.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ < std::chrono::milliseconds(100)) {
        return hostHolds_;
    }
    lastLook_ = now;
    hostHolds_ = false;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        hostHolds_ = true;  // no way to tell: behave as a line with a listener
        return hostHolds_;
    }
    const std::string self = std::to_string(::getpid());
    while (!hostHolds_) {
        const dirent* process = ::readdir(processes);
        if (process == nullptr) {
            break;
        }
        const char* pid = process->d_name;
        if (pid[0] < '0' || pid[0] > '9' || self == pid) {
            continue;
        }
        const std::string fdDir = std::string("/proc/") + pid + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (fds == nullptr) {
            continue;  // gone, or not ours to look at
        }
        while (const dirent* fd = ::readdir(fds)) {
            char target[256];
            const std::string link = fdDir + "/" + fd->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 &&
                device_.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) {
                hostHolds_ = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(processes);
    return hostHolds_;
}

void PtyLine::Write(const std::uint8_t* data, std::size_t count) {
    if (!HostHoldsLine()) {
        return;  // nobody has the port open: a real line drops what nobody hears
    }
    while (count > 0 && master_ >= 0) {
        const ssize_t put = ::write(master_, data, count);
        if (put <= 0) {
            return;  // full or gone: the bytes are lost
        }
        data += put;
        count -= static_cast<std::size_t>(put);
    }
}

bool PtyLine::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    const ssize_t n = ::read(master_, buffer, capacity);
    if (n > 0) {
        got = static_cast<std::size_t>(n);
        // Bytes from the host prove it has the port open, whatever the last
        // look found: the answer to what it just sent must reach it, also
        // when that look fell between its close and its reopen.
        hostHolds_ = true;
        lastLook_ = std::chrono::steady_clock::now();
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

}  // namespace gl7::sim
