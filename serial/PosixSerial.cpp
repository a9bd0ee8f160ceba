#include "serial/PosixSerial.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "serial/PortNames.h"

namespace gl7 {
namespace {

using Clock = std::chrono::steady_clock;

// The longest a close waits for queued output: a block frame takes 133 ms at
// 10417 baud.
constexpr auto kCloseDrainLimit = std::chrono::milliseconds(1000);

int Fd(PortHandleType port) {
    return static_cast<int>(port);
}

bool ValidPort(PortHandleType port) {
    return port >= 0 && port <= 0x7FFFFFFF;
}

// A read still missing bytes that take at least this long on the line waits
// for them at once; shorter waits are not worth a sleep of their own.
constexpr auto kPaceFrom = std::chrono::milliseconds(1);
// At most this many byte times are waited at once: a read of "whatever
// comes" asks for far more than is on its way.
constexpr std::uint64_t kPaceBytes = 16;

// Waits the line time of `bytes` more bytes at `baud` (10 bits each: 8N1),
// never past `limit`: they cannot come sooner, and a slow line would
// otherwise wake the reader once a byte.
void AwaitLineTime(std::uint32_t baud, std::size_t bytes, Clock::time_point limit) {
    if (baud == 0) {
        return;
    }
    const auto rest = std::chrono::microseconds(std::min<std::uint64_t>(bytes, kPaceBytes) *
                                                10'000'000ULL / baud);
    if (rest >= kPaceFrom) {
        std::this_thread::sleep_until(std::min(Clock::now() + rest, limit));
    }
}

// A failed transfer, with the bytes that went through before it failed.
IoResult Failed(int errorNumber, std::size_t count = 0) {
    IoResult result;
    result.count = count;
    result.failed = true;
    result.errorNumber = errorNumber;
    return result;
}

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the descriptor is ready for `events`, the deadline passes (0),
// or the port fails (-1, errno set; a hang-up counts as EIO).
int WaitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                if (Clock::now() >= deadline) {
                    return 0;
                }
                continue;
            }
            return -1;
        }
        if (ready == 0) {
            return 0;
        }
        if (p.revents & (POLLERR | POLLNVAL)) {
            errno = (p.revents & POLLNVAL) ? EBADF : EIO;
            return -1;
        }
        if (p.revents & events) {
            return 1;
        }
        if (p.revents & POLLHUP) {
            errno = EIO;
            return -1;
        }
    }
}

// What an errno of open() means to the operator.
PortOpenFailure CauseOfOpenError(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ELOOP:
        case EIO:  // a ttyS name whose UART is not there
            return PortOpenFailure::NoSuchPort;
        case EACCES:
        case EPERM:
        case EROFS:
            return PortOpenFailure::PermissionDenied;
        case EBUSY:  // held exclusively (TIOCEXCL) by another opener
            return PortOpenFailure::HeldByAnother;
        case EISDIR:
        case ENOTTY:
            return PortOpenFailure::NotASerialPort;
        default:
            return PortOpenFailure::Other;
    }
}

tcflag_t SizeFlag(std::uint8_t bits) {
    switch (bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

}  // namespace

PosixSerial::PosixSerial() {
    // The link's waits are a few milliseconds long; the default 50 us timer
    // slack adds to every read time-out and pause of every block.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

PosixSerial::~PosixSerial() {
    // Ports still open when the service goes away are released.
    while (!ports_.empty()) {
        Close(ports_.begin()->first);
    }
}

bool PosixSerial::IsActiveConsole(const std::string& deviceFile) {
    struct stat device {};
    if (::stat(deviceFile.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
        return false;
    }
    std::ifstream active("/sys/class/tty/console/active");
    std::string name;
    while (active >> name) {
        struct stat console {};
        if (::stat(("/dev/" + name).c_str(), &console) == 0 && S_ISCHR(console.st_mode) &&
            console.st_rdev == device.st_rdev) {
            return true;
        }
    }
    // /dev/console itself is the console whatever the active list says.
    struct stat console {};
    return ::stat("/dev/console", &console) == 0 && console.st_rdev == device.st_rdev;
}

PortHandleType PosixSerial::Open(const std::string& path) {
    const auto deviceFile = DeviceFileForPortName(path);
    if (!deviceFile) {
        SetOpenError({PortOpenFailure::NoSuchPort, 0, ""});
        return kNoPort;
    }
    if (IsActiveConsole(*deviceFile)) {
        SetOpenError({PortOpenFailure::SystemConsole, 0, *deviceFile});
        return kNoPort;
    }
    const PortHandleType port = OpenDevice(*deviceFile);
    if (port != kNoPort) {
        SetOpenError({});
    }
    return port;
}

PortHandleType PosixSerial::OpenDevice(const std::string& deviceFile) {
    const auto fail = [&](PortOpenFailure cause, int errorNumber) {
        SetOpenError({cause, errorNumber, deviceFile});
        return kNoPort;
    };
    int fd;
    do {
        fd = ::open(deviceFile.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return fail(CauseOfOpenError(error), error);
    }
    // Only terminals are serial ports; the lock keeps every other opener out,
    // root included, whatever name it uses for the device.
    if (!::isatty(fd)) {
        ::close(fd);
        return fail(PortOpenFailure::NotASerialPort, ENOTTY);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error == EWOULDBLOCK ? PortOpenFailure::HeldByAnother : PortOpenFailure::Other,
                    error);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(PortOpenFailure::Other, error);
    }
    ports_[fd] = OpenPort{};
    return fd;
}

bool PosixSerial::GetState(PortHandleType port, SerialControlBlock& settings) {
    termios2 tio{};
    if (!ValidPort(port) || ::ioctl(Fd(port), TCGETS2, &tio) != 0) {
        return false;
    }
    settings.BaudRate = tio.c_ospeed;
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.ByteSize = 5;
            break;
        case CS6:
            settings.ByteSize = 6;
            break;
        case CS7:
            settings.ByteSize = 7;
            break;
        default:
            settings.ByteSize = 8;
            break;
    }
    if (!(tio.c_cflag & PARENB)) {
        settings.ParityMode = Parity::None;
    } else if (tio.c_cflag & CMSPAR) {
        settings.ParityMode = (tio.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
    } else {
        settings.ParityMode = (tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    }
    settings.StopBitsMode = (tio.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    settings.OutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
    return true;
}

bool PosixSerial::SetState(PortHandleType port, const SerialControlBlock& settings) {
    termios2 tio{};
    if (!ValidPort(port) || settings.BaudRate == 0 || ::ioctl(Fd(port), TCGETS2, &tio) != 0) {
        return false;
    }
    // Raw: no echo, no line editing, no signals, no translation of CR or LF,
    // no software flow control, no output processing.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS |
                                          CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= CLOCAL | CREAD | SizeFlag(settings.ByteSize) | BOTHER | (BOTHER << IBSHIFT);
    switch (settings.ParityMode) {
        case Parity::None:
            break;
        case Parity::Even:
            tio.c_cflag |= PARENB;
            break;
        case Parity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Mark:
            tio.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case Parity::Space:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (settings.StopBitsMode != StopBits::One) {
        tio.c_cflag |= CSTOPB;  // 1.5 stop bits exist only with 5 data bits: two is closest
    }
    if (settings.OutxCtsFlow) {
        tio.c_cflag |= CRTSCTS;
    }
    tio.c_ispeed = settings.BaudRate;
    tio.c_ospeed = settings.BaudRate;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::ioctl(Fd(port), TCSETS2, &tio) != 0) {
        return false;
    }
    // A driver may round a speed it cannot make; that is a refusal too.
    termios2 check{};
    const bool taken = ::ioctl(Fd(port), TCGETS2, &check) == 0 &&
                       check.c_ospeed == settings.BaudRate &&
                       (check.c_cflag & CSIZE) == SizeFlag(settings.ByteSize);
    if (const auto open = ports_.find(port); open != ports_.end()) {
        open->second.baud = taken ? settings.BaudRate : 0;
    }
    return taken;
}

bool PosixSerial::SetupQueues(PortHandleType port, std::uint32_t, std::uint32_t) {
    // The kernel's tty buffers are fixed and far larger than any frame.
    return ValidPort(port) && ::isatty(Fd(port));
}

bool PosixSerial::SetTimeouts(PortHandleType port, const CommTimeouts& timeouts) {
    const auto it = ports_.find(port);
    if (it == ports_.end()) {
        return false;
    }
    it->second.timeouts = timeouts;
    return true;
}

CommTimeouts PosixSerial::TimeoutsOf(PortHandleType port) const {
    const auto it = ports_.find(port);
    return it == ports_.end() ? kLinkTimeouts : it->second.timeouts;
}

std::size_t PosixSerial::TakeHeld(PortHandleType port, std::uint8_t* buffer, std::size_t count) {
    const auto it = ports_.find(port);
    if (it == ports_.end()) {
        return 0;
    }
    OpenPort& open = it->second;
    const std::size_t n = std::min(count, open.input.size() - open.taken);
    std::copy_n(open.input.begin() + static_cast<std::ptrdiff_t>(open.taken), n, buffer);
    open.taken += n;
    if (open.taken == open.input.size()) {
        open.input.clear();
        open.taken = 0;
    }
    return n;
}

bool PosixSerial::Purge(PortHandleType port) {
    // Input only: what was written still goes out. The link purges before it
    // sends a frame, never after, so no answer to that frame can be lost here.
    if (const auto it = ports_.find(port); it != ports_.end()) {
        it->second.input.clear();
        it->second.taken = 0;
    }
    return ValidPort(port) && ::ioctl(Fd(port), TCFLSH, TCIFLUSH) == 0;
}

IoResult PosixSerial::Read(PortHandleType port, std::uint8_t* buffer, std::size_t count) {
    IoResult result;
    if (!ValidPort(port)) {
        return Failed(EBADF);
    }
    const CommTimeouts t = TimeoutsOf(port);
    const auto start = Clock::now();
    const auto total =
        start +
        std::chrono::milliseconds(static_cast<std::uint64_t>(t.ReadTotalTimeoutMultiplier) * count +
                                  t.ReadTotalTimeoutConstant);
    auto deadline = total;
    // The gap timer runs from the last byte received.
    const auto byteCame = [&] {
        if (t.ReadIntervalTimeout != 0) {
            deadline =
                std::min(total, Clock::now() + std::chrono::milliseconds(t.ReadIntervalTimeout));
        }
    };
    result.count = TakeHeld(port, buffer, count);
    if (result.count > 0) {
        byteCame();
    }
    const auto held = ports_.find(port);
    while (result.count < count) {
        const int ready = WaitReady(Fd(port), POLLIN, deadline);
        if (ready == 0) {
            break;
        }
        if (ready < 0) {
            return Failed(errno, result.count);
        }
        // Everything the driver holds, when there is somewhere to keep it.
        std::uint8_t chunk[4096];
        const std::size_t want = held != ports_.end() ? sizeof chunk : count - result.count;
        const ssize_t got = ::read(Fd(port), chunk, std::min(want, sizeof chunk));
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return Failed(errno, result.count);
        }
        if (got == 0) {
            // Readable but nothing to read: the other end hung up.
            return Failed(EIO, result.count);
        }
        const auto n = std::min(static_cast<std::size_t>(got), count - result.count);
        std::copy_n(chunk, n, buffer + result.count);
        result.count += n;
        if (n < static_cast<std::size_t>(got)) {
            held->second.input.assign(chunk + n, chunk + got);
            held->second.taken = 0;
        }
        byteCame();
        if (result.count < count && held != ports_.end()) {
            AwaitLineTime(held->second.baud, count - result.count, total);
        }
    }
    return result;
}

IoResult PosixSerial::Write(PortHandleType port, const std::uint8_t* data, std::size_t count) {
    IoResult result;
    if (!ValidPort(port)) {
        return Failed(EBADF);
    }
    const CommTimeouts t = TimeoutsOf(port);
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(
                           static_cast<std::uint64_t>(t.WriteTotalTimeoutMultiplier) * count +
                           t.WriteTotalTimeoutConstant);
    while (result.count < count) {
        const ssize_t put = ::write(Fd(port), data + result.count, count - result.count);
        if (put > 0) {
            result.count += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
            return Failed(errno, result.count);
        }
        const int ready = WaitReady(Fd(port), POLLOUT, deadline);
        if (ready == 0) {
            break;
        }
        if (ready < 0) {
            return Failed(errno, result.count);
        }
    }
    return result;
}

void PosixSerial::Close(PortHandleType port) {
    const auto it = ports_.find(port);
    if (it == ports_.end()) {
        return;
    }
    ports_.erase(it);
    // The last frame (an exit frame) should reach the device, but a close
    // with output still queued waits for it as long as the driver likes (30 s
    // on a UART), and a stuck adapter never sends it: wait a bounded time,
    // then drop what is left so that the close returns at once.
    const auto until = Clock::now() + kCloseDrainLimit;
    int queued = 0;
    while (::ioctl(Fd(port), TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < until) {
        Sleep(1);
    }
    ::ioctl(Fd(port), TCFLSH, TCOFLUSH);
    // Leave the device as others expect to find it: not exclusive, unlocked.
    ::ioctl(Fd(port), TIOCNXCL);
    ::close(Fd(port));
}

void PosixSerial::Sleep(std::uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace gl7
