// gl7sim: a simulated GL-7 device (or its controller) on a pseudo-terminal,
// for tests, benchmarks and demonstrations without hardware.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/FlashImage.h"
#include "sim/PtyLine.h"
#include "sim/SimDevice.h"
#include "sim/SimLog.h"
#include "sim/SimOptions.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

double Now() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

// The frame being put on the line, byte by byte at the device's speed.
struct Transmission {
    gl7::sim::Outgoing frame;
    std::size_t sent = 0;
    double nextByteAt = 0;
    double wakeAt = 0;  // an answer: when it has taken its line time
};

// Puts the line at one of the standard speeds a host's driver knows by name
// (the pty starts at 10417, which only a termios2 host can read back).
void StartLineAt(int master, std::uint32_t baud) {
    const speed_t code = baud == 9600    ? B9600
                         : baud == 19200 ? B19200
                         : baud == 38400 ? B38400
                         : baud == 57600 ? B57600
                                         : B115200;
    termios tio{};
    // On a pty master these act on the device side: the host's settings.
    if (::tcgetattr(master, &tio) == 0) {
        ::cfsetispeed(&tio, code);
        ::cfsetospeed(&tio, code);
        ::tcsetattr(master, TCSANOW, &tio);
    }
}

// Devices plugged in and out of the line one after another: which one is
// plugged in, and when the next change is due.
class Plugging {
  public:
    Plugging(const gl7::sim::SimOptions& options, gl7::sim::SimLog& log)
        : options_(options), log_(log) {
        later_ = options;
        later_.start = gl7::sim::StartState::Idle;
    }

    // The first device, as the options describe it.
    std::unique_ptr<gl7::sim::SimDevice> First(gl7::sim::FlashImage& image) {
        return std::make_unique<gl7::sim::SimDevice>(options_, image, log_);
    }

    // Whether the device plugged in now is to be unplugged at `now`.
    bool UnplugDue(const gl7::sim::SimDevice& device, double now) {
        if (device.ProgrammingExits() > exitsSeen_) {
            exitsSeen_ = device.ProgrammingExits();
            if (options_.unplugAfterWriteS >= 0 && unplugAt_ < 0) {
                unplugAt_ = now + options_.unplugAfterWriteS;
            }
        }
        if (number_ == 1 && options_.unplugAfterBlocks >= 0 &&
            device.BlocksAnswered() >= options_.unplugAfterBlocks) {
            return true;
        }
        return unplugAt_ >= 0 && now >= unplugAt_;
    }

    void Unplugged(double now) {
        log_.Event(now, "unplug", {{"device", number_}});
        unplugAt_ = -1;
        exitsSeen_ = 0;
        const bool more = options_.devices == 0 || number_ < options_.devices;
        plugAt_ = options_.replugS >= 0 && more ? now + options_.replugS : -1;
    }

    // When the next device is plugged in; a large value when none is.
    double PlugAt(double now) const { return plugAt_ >= 0 ? plugAt_ : now + 1.0; }

    // The next device, when it is due: idle, its flash empty, an image of its own.
    std::unique_ptr<gl7::sim::SimDevice> Plug(double now,
                                              std::unique_ptr<gl7::sim::FlashImage>& image) {
        if (plugAt_ < 0 || now < plugAt_) {
            return nullptr;
        }
        plugAt_ = -1;
        ++number_;
        image.reset();
        image = std::make_unique<gl7::sim::FlashImage>(
            options_.imagePath.empty() ? std::string()
                                       : options_.imagePath + "." + std::to_string(number_));
        log_.Event(now, "plug", {{"device", number_}});
        return std::make_unique<gl7::sim::SimDevice>(later_, *image, log_);
    }

  private:
    const gl7::sim::SimOptions& options_;
    gl7::sim::SimOptions later_;  // devices plugged in later start idle
    gl7::sim::SimLog& log_;
    int number_ = 1;
    int exitsSeen_ = 0;
    double unplugAt_ = -1;
    double plugAt_ = -1;
};

int Run(const gl7::sim::SimOptions& options) {
    using namespace gl7::sim;
    PtyLine line(options.link);
    if (options.startBaud != kDeviceStartBaud) {
        StartLineAt(line.Master(), options.startBaud);
    }
    auto image = std::make_unique<FlashImage>(options.imagePath);
    SimLog log(options.logPath);
    Plugging plugging(options, log);
    std::unique_ptr<SimDevice> device = plugging.First(*image);
    // Further devices on the bus, each with its own image beside the first.
    std::vector<std::unique_ptr<FlashImage>> others;
    for (const std::uint8_t bus : options.moreBusAddresses) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%02X", static_cast<unsigned>(bus));
        others.push_back(std::make_unique<FlashImage>(
            options.imagePath.empty() ? std::string() : options.imagePath + suffix));
        device->AddBusDevice(bus, *others.back());
    }
    std::printf("gl7sim: %s -> %s ready\n", options.link.c_str(), line.DevicePath().c_str());
    std::fflush(stdout);
    log.SetSpeeds(line.HostBaud(), device->Baud());
    log.Event(Now(), "ready", {{"device", line.DevicePath()}});

    std::optional<Transmission> tx;
    std::vector<std::uint8_t> buffer(4096);
    while (!g_stop) {
        double now = Now();
        const std::uint32_t hostBaud = line.HostBaud();
        if (device && plugging.UnplugDue(*device, now)) {
            log.EndGarbled(now);
            device.reset();
            tx.reset();
            plugging.Unplugged(now);
        }
        if (!device) {
            // Nothing on the line: what the host sends goes nowhere.
            device = plugging.Plug(now, image);
            if (!device) {
                const double wait = std::clamp(plugging.PlugAt(now) - now, 0.0, 0.05);
                timespec timeout{0, static_cast<long>(wait * 1e9)};
                pollfd p{line.Master(), POLLIN, 0};
                std::size_t got = 0;
                if (::ppoll(&p, 1, &timeout, nullptr) > 0 && (p.revents & POLLIN)) {
                    line.Read(buffer.data(), buffer.size(), got);
                }
                continue;
            }
        }
        if (SpeedsMatch(hostBaud, device->Baud())) {
            log.EndGarbled(now);
        }
        log.SetSpeeds(hostBaud, device->Baud());
        device->Tick(now);

        if (!tx) {
            if (auto frame = device->NextFrame(now)) {
                tx = Transmission{std::move(*frame), 0, now, 0};
            }
        }
        if (tx) {
            const std::size_t remaining = tx->frame.bytes.size() - tx->sent;
            const double byteTime = 10.0 / device->Baud();
            const bool heard = SpeedsMatch(hostBaud, device->Baud());
            std::size_t due = remaining;
            if (tx->frame.stream && heard) {
                // The idle/acknowledge stream runs at the line rate, one frame
                // right after another. Each goes out whole when its last byte
                // is due: a wake a frame, not a byte (20 us at 500000 baud).
                const double lastByteAt =
                    tx->nextByteAt + static_cast<double>(remaining - 1) * byteTime;
                if (now >= lastByteAt) {
                    tx->nextByteAt += static_cast<double>(remaining) * byteTime;
                } else {
                    due = 0;
                    tx->wakeAt = lastByteAt;
                }
            } else if (tx->frame.stream || (options.pace && !options.answerAtOnce)) {
                // An answer takes its line time, then arrives whole: a busy
                // machine's scheduling must not open gaps inside it that a
                // real UART would never show. So does a frame nobody can
                // read: there is no point waking for each of its bytes.
                const double doneAt = tx->nextByteAt + static_cast<double>(remaining) * byteTime;
                due = now >= doneAt ? remaining : 0;
                if (due > 0) {
                    tx->nextByteAt = doneAt;
                } else {
                    tx->wakeAt = doneAt;
                }
            }
            if (due > 0) {
                if (tx->frame.lost) {
                    // As if the host's purge had thrown it away.
                } else if (heard) {
                    line.Write(tx->frame.bytes.data() + tx->sent, due);
                } else if (tx->sent == 0) {
                    log.Garbled(now, "tx",
                                tx->frame.bytes.size());  // the host's UART reads nothing sensible
                }
                tx->sent += due;
            }
            if (tx->sent == tx->frame.bytes.size()) {
                device->FrameSent(tx->frame, std::max(now, tx->nextByteAt));
                tx.reset();
            }
        }
        if (device->ShouldVanish(now)) {
            log.EndGarbled(now);
            log.Event(now, "vanish");
            line.Vanish();
            return 0;
        }
        if (device->ShouldExit() && !tx) {
            log.EndGarbled(now);
            log.Event(now, "exit");
            return 0;
        }

        const double wake = tx ? std::max(tx->nextByteAt, tx->wakeAt) : device->NextDue(now);
        if (!tx && wake <= now) {
            continue;
        }
        const double wait = std::clamp(wake - now, 0.0, 0.05);
        timespec timeout{static_cast<time_t>(wait),
                         static_cast<long>((wait - std::floor(wait)) * 1e9)};
        pollfd p{line.Master(), POLLIN, 0};
        if (::ppoll(&p, 1, &timeout, nullptr) <= 0 || !(p.revents & POLLIN)) {
            continue;
        }
        if (options.readDelayMs > 0) {
            timespec delay{0, static_cast<long>(options.readDelayMs * 1e6)};
            ::nanosleep(&delay, nullptr);
        }
        std::size_t got = 0;
        if (!line.Read(buffer.data(), buffer.size(), got) || got == 0) {
            continue;
        }
        now = Now();
        if (!SpeedsMatch(hostBaud, device->Baud())) {
            log.Garbled(now, "rx", got);
            continue;
        }
        device->Receive(buffer.data(), got, now, hostBaud);
        if (tx && tx->frame.stream && device->Receiving()) {
            tx.reset();  // the device stops its stream when the host speaks
        }
    }
    log.EndGarbled(Now());
    log.Event(Now(), "stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto commandLine = gl7::sim::ParseSimOptions({argv + 1, argv + argc});
    if (commandLine.outcome == gl7::sim::SimCommandLine::Help) {
        std::fputs(commandLine.text.c_str(), stdout);
        return 0;
    }
    if (commandLine.outcome == gl7::sim::SimCommandLine::BadUsage) {
        std::fputs(commandLine.text.c_str(), stderr);
        return 64;
    }
    // Line timing in fractions of a millisecond: no default timer slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return Run(commandLine.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gl7sim: %s\n", e.what());
        return 2;
    }
}
