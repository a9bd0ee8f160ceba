// A whole write of a full-flash sound file (262188 bytes: 262144 of sound and
// the header) through gl7sim, in both modes, timed from outside the tool:
//   per block: the host's time beyond the mandated pauses (5 + 5 ms per block
//   in autonomous mode, 100 ms on the bus) and the simulator's own 2 ms
//   turnaround (--no-pace, no write time);
//   the host's CPU time for the whole run;
//   the host's CPU share while it waits for a silent device.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("spawn");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Finished {
    int exitCode;
    double wallSeconds;
    double cpuSeconds;
};

Finished WaitFor(pid_t pid, Clock::time_point started) {
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, wall, cpu};
}

pid_t StartSim(const std::string& dir, std::vector<std::string> options) {
    std::vector<std::string> args = {GL7SIM_PATH, "--link", dir + "/COM1"};
    args.insert(args.end(), options.begin(), options.end());
    const pid_t pid = Spawn(args);
    for (int i = 0; i < 300 && !std::filesystem::is_symlink(dir + "/COM1"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

void StopSim(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string dir = std::filesystem::temp_directory_path() / ("gl7bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("GL7_PORT_DIR", dir.c_str(), 1);

    // 262188 bytes: a canonical header and 262144 bytes of 8-bit sound.
    const std::string file = dir + "/full.wav";
    {
        std::vector<unsigned char> wav(262188, 0x80);
        const unsigned char header[44] = {'R', 'I', 'F', 'F', 0x24, 0x00, 0x04, 0x00, 'W', 'A', 'V', 'E',
                                          'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x11, 0x2B, 0, 0,
                                          0x11, 0x2B, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 0, 0, 4, 0};
        std::copy(header, header + 44, wav.begin());
        for (std::size_t i = 44; i < wav.size(); ++i) {
            wav[i] = static_cast<unsigned char>(i * 7);
        }
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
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
        {"autonomous, 500000 baud", {"--no-pace", "--start", "programming"}, {"--speed", "500000"}, 10.0},
        {"rs485", {"--no-pace", "--mode", "rs485"}, {"--mode", "rs485"}, 100.0},
    };
    std::printf("%d blocks of 128 bytes per run; the simulator answers 2 ms after each frame (--no-pace, no write time)\n",
                kBlocks);
    for (const Mode& mode : modes) {
        const pid_t sim = StartSim(dir, mode.sim);
        std::vector<std::string> args = {GL7TOOL_PATH, "write", "--port", "COM1", "--yes"};
        args.insert(args.end(), mode.tool.begin(), mode.tool.end());
        args.push_back(file);
        const auto started = Clock::now();
        const Finished run = WaitFor(Spawn(args), started);
        StopSim(sim);
        // The simulator's own delay: its 2 ms turnaround before each answer.
        constexpr double kSimulatorMsPerBlock = 2.0;
        const double beyondMs =
            (run.wallSeconds * 1000.0 - (mode.pausesPerBlockMs + kSimulatorMsPerBlock) * kBlocks) / kBlocks;
        std::printf("%-26s exit %d  wall %.2f s  beyond pauses %.3f ms/block  host CPU %.3f s (%.2f %% of one core)\n",
                    mode.name, run.exitCode, run.wallSeconds, beyondMs, run.cpuSeconds,
                    100.0 * run.cpuSeconds / run.wallSeconds);
    }

    // Waiting: a silent device for three seconds, then Ctrl-C.
    const pid_t sim = StartSim(dir, {"--start", "silent"});
    const auto started = Clock::now();
    const pid_t tool = Spawn({GL7TOOL_PATH, "write", "--port", "COM1", "--yes", file});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::kill(tool, SIGINT);
    const Finished wait = WaitFor(tool, started);
    StopSim(sim);
    std::printf("%-26s exit %d  wall %.2f s  host CPU %.3f s (%.2f %% of one core)\n", "waiting on a silent line",
                wait.exitCode, wait.wallSeconds, wait.cpuSeconds, 100.0 * wait.cpuSeconds / wait.wallSeconds);

    std::filesystem::remove_all(dir);
    return 0;
}
