// A whole write of a full-flash sound file (262188 bytes: 262144 of sound and
// the header) through gl7sim, in both modes, timed from outside the tool:
//   per block: the host's time beyond the mandated pauses (5 + 5 ms per block
//   in autonomous mode, 100 ms on the bus) and the simulator's own 2 ms
//   turnaround (--no-pace, no write time);
//   the host's CPU time for the whole run;
//   the host's CPU share while it waits for a silent device.
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

// A whole write of the full flash takes a few minutes at 10417 baud; longer
// is a hang.
constexpr auto kRunDeadline = std::chrono::minutes(10);

struct Finished {
    int exitCode;
    double wallSeconds;
    double cpuSeconds;
};

Finished WaitFor(Process& process, Clock::time_point started) {
    const int code = process.Wait();
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    return {code, wall, process.CpuSeconds()};
}

std::unique_ptr<Process> StartSim(const std::string& dir, std::vector<std::string> options) {
    std::vector<std::string> args = {GL7SIM_PATH, "--link", dir + "/COM1"};
    args.insert(args.end(), options.begin(), options.end());
    auto sim = std::make_unique<Process>(args, kRunDeadline * 2);
    if (!sim->WaitForOutput(" ready", std::chrono::seconds(20))) {
        std::fprintf(stderr, "gl7sim did not start: %s\n", sim->Err().c_str());
        std::exit(1);
    }
    return sim;
}

void StopSim(Process& sim) {
    sim.Signal(SIGTERM);
    sim.Wait();
}

// How late this machine wakes a thread from a sleep of `ms`, on average, with
// the timer slack the tool uses. Every block waits out pauses of its own
// (two of 5 ms in autonomous mode, one of 100 ms on the bus) and the
// simulator's turnaround: each ends this late, whatever the tool does.
double WakeLatencyMs(int ms, int sleeps) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    double lateMs = 0;
    for (int i = 0; i < sleeps; ++i) {
        const auto before = Clock::now();
        const timespec pause{0, ms * 1'000'000L};
        ::nanosleep(&pause, nullptr);
        lateMs += std::chrono::duration<double, std::milli>(Clock::now() - before).count() - ms;
    }
    return lateMs / sleeps;
}

// The times (ms, the simulator's clock) at which it had each block frame
// in, from its log.
std::vector<double> BlockTimes(const std::string& logPath) {
    std::vector<double> times;
    std::ifstream log(logPath);
    for (std::string line; std::getline(log, line);) {
        const std::size_t at = line.find("\"t_ms\":");
        if (at != std::string::npos &&
            line.find("\"dir\":\"rx\",\"kind\":\"block\"") != std::string::npos) {
            times.push_back(std::strtod(line.c_str() + at + 7, nullptr));
        }
    }
    return times;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A child killed at its deadline stops the benchmark with what it printed.
    Process::SetHangHandler([](const std::string& report) {
        std::fprintf(stderr, "%s\n", report.c_str());
        std::exit(1);
    });
    const std::string dir =
        std::filesystem::temp_directory_path() / ("gl7bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("GL7_PORT_DIR", dir.c_str(), 1);

    // 262188 bytes: a canonical header and 262144 bytes of 8-bit sound.
    const std::string file = dir + "/full.wav";
    {
        std::vector<unsigned char> wav(262188, 0x80);
        const unsigned char header[44] = {
            'R', 'I', 'F', 'F', 0x24, 0x00, 0x04, 0x00, 'W', 'A',  'V',  'E', 'f', 'm',  't',
            ' ', 16,  0,   0,   0,    1,    0,    1,    0,   0x11, 0x2B, 0,   0,   0x11, 0x2B,
            0,   0,   1,   0,   8,    0,    'd',  'a',  't', 'a',  0,    0,   4,   0};
        std::copy(header, header + 44, wav.begin());
        for (std::size_t i = 44; i < wav.size(); ++i) {
            wav[i] = static_cast<unsigned char>(i * 7);
        }
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()),
                   static_cast<std::streamsize>(wav.size()));
    }
    constexpr int kBlocks = (262188 + 127) / 128;

    struct Mode {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> tool;
        double pausesPerBlockMs;
    };
    const Mode modes[] = {
        {"autonomous, 10417 baud", {"--no-pace", "--start", "programming"}, {}, 10.0},
        {"autonomous, 500000 baud",
         {"--no-pace", "--start", "programming"},
         {"--speed", "500000"},
         10.0},
        {"rs485", {"--no-pace", "--mode", "rs485"}, {"--mode", "rs485"}, 100.0},
    };
    std::printf(
        "%d blocks of 128 bytes per run; the simulator answers 2 ms after each frame (--no-pace, "
        "no write time)\n",
        kBlocks);
    const double late5 = WakeLatencyMs(5, 200);
    const double late100 = WakeLatencyMs(100, 20);
    std::printf(
        "this machine wakes a thread %.3f ms late from a 5 ms sleep, %.3f ms from a 100 ms one\n",
        late5, late100);
    for (const Mode& mode : modes) {
        const std::string logPath = dir + "/sim.jsonl";
        std::filesystem::remove(logPath);
        std::vector<std::string> simOptions = mode.sim;
        simOptions.insert(simOptions.end(), {"--log", logPath});
        const auto sim = StartSim(dir, simOptions);
        std::vector<std::string> args = {GL7TOOL_PATH, "write", "--port", "COM1", "--yes"};
        args.insert(args.end(), mode.tool.begin(), mode.tool.end());
        args.push_back(file);
        const auto started = Clock::now();
        Process tool(args, kRunDeadline);
        const Finished run = WaitFor(tool, started);
        StopSim(*sim);
        // The simulator's own delay: its 2 ms turnaround before each answer.
        constexpr double kSimulatorMsPerBlock = 2.0;
        const double beyondMs =
            (run.wallSeconds * 1000.0 - (mode.pausesPerBlockMs + kSimulatorMsPerBlock) * kBlocks) /
            kBlocks;
        std::printf(
            "%-26s exit %d  wall %.2f s  beyond pauses %.3f ms/block  host CPU %.3f s (%.2f %% of "
            "one core)\n",
            mode.name, run.exitCode, run.wallSeconds, beyondMs, run.cpuSeconds,
            100.0 * run.cpuSeconds / run.wallSeconds);
        // The whole run holds the program's start, the speed change and the
        // exit from programming mode too; from one block frame to the next
        // is the block's own time.
        const std::vector<double> blocks = BlockTimes(logPath);
        if (blocks.size() > 1) {
            std::vector<double> beyond;
            for (std::size_t i = 1; i < blocks.size(); ++i) {
                beyond.push_back(blocks[i] - blocks[i - 1] - mode.pausesPerBlockMs -
                                 kSimulatorMsPerBlock);
            }
            const double mean =
                (blocks.back() - blocks.front()) / static_cast<double>(beyond.size()) -
                mode.pausesPerBlockMs - kSimulatorMsPerBlock;
            std::nth_element(beyond.begin(), beyond.begin() + beyond.size() / 2, beyond.end());
            std::printf(
                "%-26s %zu block frames; from one to the next, beyond pauses: mean %.3f ms, median "
                "%.3f ms\n",
                "", blocks.size(), mean, beyond[beyond.size() / 2]);
        }
    }

    // Waiting: a silent device for three seconds (the tool says each second),
    // then Ctrl-C.
    const auto sim = StartSim(dir, {"--start", "silent"});
    const auto started = Clock::now();
    Process tool({GL7TOOL_PATH, "write", "--json", "--port", "COM1", "--yes", file}, kRunDeadline);
    if (!tool.WaitForOutput("{\"silent\":3}", std::chrono::seconds(30))) {
        std::fprintf(stderr, "gl7tool did not wait: %s%s\n", tool.Out().c_str(),
                     tool.Err().c_str());
        return 1;
    }
    tool.Signal(SIGINT);
    const Finished wait = WaitFor(tool, started);
    StopSim(*sim);
    std::printf("%-26s exit %d  wall %.2f s  host CPU %.3f s (%.2f %% of one core)\n",
                "waiting on a silent line", wait.exitCode, wait.wallSeconds, wait.cpuSeconds,
                100.0 * wait.cpuSeconds / wait.wallSeconds);

    std::filesystem::remove_all(dir);
    return 0;
}
