// One file written into 1, 2 and 4 simulated devices at once at 500000 baud
// (one gl7tool, one port per device): the wall time against one device's,
// and the host's CPU per device.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

using Clock = std::chrono::steady_clock;
using gl7::test::Process;

// The tool's deadline; the simulators get twice this, so they outlive the tool.
constexpr auto kDeadline = std::chrono::minutes(5);
constexpr int kRounds = 3;  // the best of these, against a noisy machine

// One simulator on COM<port> under dir. It waits for " ready" before returning, so the tool never
// opens a port that does not exist yet. A simulator that does not start ends the whole benchmark.
std::unique_ptr<Process> StartSim(const std::string& dir, int port) {
    auto sim = std::make_unique<Process>(
        std::vector<std::string>{GL7SIM_PATH, "--link", dir + "/COM" + std::to_string(port),
                                 "--no-pace", "--start", "programming"},
        kDeadline * 2);
    if (!sim->WaitForOutput(" ready", std::chrono::seconds(20))) {
        std::fprintf(stderr, "gl7sim did not start: %s\n", sim->Err().c_str());
        std::exit(1);
    }
    return sim;
}

struct Run {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Every simulator is started and ready before the clock starts, so the wall time covers only the
// tool's own run. The CPU time is the tool's alone; the simulators are not counted. Any nonzero
// exit ends the benchmark.
Run WriteInto(const std::string& dir, const std::string& file, int devices) {
    std::vector<std::unique_ptr<Process>> sims;
    std::vector<std::string> args = {GL7TOOL_PATH, "write", "--yes", "--speed", "500000"};
    // For 4 devices this starts simulators on COM1 to COM4 and adds --port COM1 … --port COM4 to
    // one gl7tool command line.
    for (int port = 1; port <= devices; ++port) {
        sims.push_back(StartSim(dir, port));
        args.insert(args.end(), {"--port", "COM" + std::to_string(port)});
    }
    args.push_back(file);
    const auto started = Clock::now();
    Process tool(args, kDeadline);
    const int code = tool.Wait();
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    if (code != 0) {
        std::fprintf(stderr, "gl7tool exit %d: %s%s\n", code, tool.Out().c_str(),
                     tool.Err().c_str());
        std::exit(1);
    }
    // The simulators are stopped only after the tool has exited, and each is waited for, so the
    // next round starts on free ports.
    for (auto& sim : sims) {
        sim->Signal(SIGTERM);
        sim->Wait();
    }
    return {wall, tool.CpuSeconds()};
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A child killed at its deadline ends the benchmark with its report.
    Process::SetHangHandler([](const std::string& report) {
        std::fprintf(stderr, "%s\n", report.c_str());
        std::exit(1);
    });
    // The directory is named by pid, so two benchmarks at once do not share ports.
    const std::string dir =
        std::filesystem::temp_directory_path() / ("gl7several-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("GL7_PORT_DIR", dir.c_str(), 1);

    // One chip's worth: a canonical header and 65492 bytes of sound (512 blocks).
    const std::string file = dir + "/chip.wav";
    {
        // 65492 bytes of sound plus the 44-byte header gives a file of exactly 65536 bytes.
        constexpr std::uint32_t kData = 65536 - 44;
        std::vector<unsigned char> wav(44 + kData);
        // The RIFF size is 65528. Both sizes fit in 16 bits, so the upper two bytes of each size
        // field in the header are 0. byte() keeps the low 8 bits after the shift: 65528 gives
        // 0xF8, then 0xFF.
        const std::uint32_t riff = 36 + kData;
        const auto byte = [](std::uint32_t value, int shift) {
            return static_cast<unsigned char>(value >> shift);
        };
        const unsigned char header[44] = {'R',
                                          'I',
                                          'F',
                                          'F',
                                          byte(riff, 0),
                                          byte(riff, 8),
                                          0,
                                          0,
                                          'W',
                                          'A',
                                          'V',
                                          'E',
                                          'f',
                                          'm',
                                          't',
                                          ' ',
                                          16,
                                          0,
                                          0,
                                          0,
                                          1,
                                          0,
                                          1,
                                          0,
                                          0x11,
                                          0x2B,
                                          0,
                                          0,
                                          0x11,
                                          0x2B,
                                          0,
                                          0,
                                          1,
                                          0,
                                          8,
                                          0,
                                          'd',
                                          'a',
                                          't',
                                          'a',
                                          byte(kData, 0),
                                          byte(kData, 8),
                                          0,
                                          0};
        std::copy(header, header + 44, wav.begin());
        // A fixed pattern, i*7 cut to 8 bits, so every round writes the same sound: i = 44 gives
        // 308, stored as 52.
        for (std::size_t i = 44; i < wav.size(); ++i) {
            wav[i] = static_cast<unsigned char>(i * 7);
        }
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()),
                   static_cast<std::streamsize>(wav.size()));
    }

    std::printf("512 blocks into each device at 500000 baud (--no-pace); best of %d rounds\n",
                kRounds);
    // Set in the first pass (1 device), so the ratio printed for one device is 1.00 and later
    // ratios divide by it.
    double single = 0;
    for (const int devices : {1, 2, 4}) {
        Run best;
        for (int round = 0; round < kRounds; ++round) {
            const Run run = WriteInto(dir, file, devices);
            // The first round is always taken, since best starts at 0 s; after that, only a
            // shorter wall time replaces it.
            if (round == 0 || run.wallSeconds < best.wallSeconds) {
                best = run;
            }
        }
        if (devices == 1) {
            single = best.wallSeconds;
        }
        // The per-device share is CPU over wall, divided by the device count: 0.5 s CPU over a 5 s
        // wall with 2 devices prints 5.00 %.
        std::printf(
            "%d device%s  wall %.2f s (%.2fx one device)  host CPU %.3f s, %.2f %% of a core per "
            "device\n",
            devices, devices == 1 ? " " : "s", best.wallSeconds, best.wallSeconds / single,
            best.cpuSeconds, 100.0 * best.cpuSeconds / best.wallSeconds / devices);
    }
    // Removed only on this path; an early std::exit leaves the directory behind.
    std::filesystem::remove_all(dir);
    return 0;
}
