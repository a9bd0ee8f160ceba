// Converting long recordings: the time and the peak memory of one conversion
// of a 60 s and a 10 min 48 kHz stereo input (WAV and MP3), each in a fresh
// child process so the peak resident size (getrusage, ru_maxrss) is that
// conversion's alone. The input is real speech (espeak-ng, said again and
// again); --trim-end makes the whole chain run although the message is long.
//   convert_bench                 the figures
//   convert_bench --child IN OUT  one conversion (used by the above)
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/ConvertError.h"
#include "convert/Converter.h"

// Declared so that posix_spawnp can hand each child this process's own environment, and so
// espeak-ng and ffmpeg are found on the same PATH as here.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The figures of one child process; exitCode stays -1 when the spawn failed or the child ended
// without a normal exit.
struct Run {
    int exitCode = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
};

// Runs args[0], looked up on PATH, with args as its argv, and waits for that child alone. wait4
// reports the child's own rusage, so the CPU and peak figures exclude this process; the wall time
// includes the spawn. The argv pointers point into args, which outlives the call.
Run Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto begin = Clock::now();
    pid_t pid = -1;
    // On a failed spawn the default Run comes back with exitCode -1, which every caller treats as
    // a failure.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        return Run{};
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    // A child killed by a signal also gives -1. This includes an exception that Child does not
    // catch, which ends in std::terminate.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // User plus system time. The microsecond parts may sum past one second, and the division still
    // adds them right: 700000 + 500000 µs adds 1.2 s.
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB -> MiB
    return run;
}

// Runs an external helper and returns true only when it exits with 0; otherwise it prints the
// helper's name.
bool Tool(const std::vector<std::string>& args) {
    if (Start(args).exitCode != 0) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        return false;
    }
    return true;
}

// The inputs are large (10 min of WAV is 110 MiB): removed on every way out.
struct ScratchDir {
    // remove_all with an error_code cannot throw from the destructor; a failed removal is dropped.
    std::filesystem::path path;
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// One conversion with TrimEnd set; a ConvertError becomes exit 1 with its message on stderr.
int Child(const std::string& in, const std::string& out) {
    gl7::ConvertOptions options;
    options.TrimEnd = true;
    try {
        gl7::ConvertFile(in, out, options);
        return 0;
    } catch (const gl7::ConvertError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes are checked first, so a child makes no scratch directory and spawns no
    // tools.
    if (argc == 4 && std::string(argv[1]) == "--child") {
        return Child(argv[2], argv[3]);
    }
    // Returns at once. Its peak is the baseline of this binary with its libraries loaded, which
    // the conversion peaks can be set against.
    if (argc == 2 && std::string(argv[1]) == "--child-idle") {
        return 0;
    }
    // mkdtemp overwrites the XXXXXX in place, so it needs the string's writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "gl7bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // Built only after mkdtemp succeeded, so each later return removes the directory.
    const ScratchDir scratch{pattern};
    const std::filesystem::path& dir = scratch.path;
    // The children run this same binary, whatever path it was started by.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string speech = (dir / "speech.wav").string();
    if (!Tool({"espeak-ng", "-v", "ru", "-w", speech,
               "Внимание! Проверка системы оповещения. Это учебная тревога."})) {
        return 1;
    }

    struct Input {
        const char* label;
        std::string path;
    };
    std::vector<Input> inputs;
    // Two inputs per length, in the order 60 s WAV, 60 s MP3, 10 min WAV, 10 min MP3.
    for (const int seconds : {60, 600}) {
        const std::string stem = (dir / ("speech" + std::to_string(seconds))).string();
        // The -stream_loop -1 option repeats the speech without end, -t cuts it at the wanted
        // length, and -ac and -ar make it stereo at 48 kHz.
        const std::vector<std::string> loop = {
            "ffmpeg", "-v", "error", "-y",   "-stream_loop",
            "-1",     "-i", speech,  "-t",   std::to_string(seconds),
            "-ac",    "2",  "-ar",   "48000"};
        std::vector<std::string> wav = loop;
        wav.insert(wav.end(), {"-c:a", "pcm_s16le", stem + ".wav"});
        if (!Tool(wav)) {
            return 1;
        }
        std::vector<std::string> mp3 = loop;
        mp3.insert(mp3.end(), {"-c:a", "libmp3lame", "-b:a", "128k", stem + ".mp3"});
        if (!Tool(mp3)) {
            return 1;
        }
        inputs.push_back(
            {seconds == 60 ? "60 s 48 kHz stereo WAV s16" : "10 min 48 kHz stereo WAV s16",
             stem + ".wav"});
        inputs.push_back(
            {seconds == 60 ? "60 s 48 kHz stereo MP3 128k" : "10 min 48 kHz stereo MP3 128k",
             stem + ".mp3"});
    }

    const Run idle = Start({self, "--child-idle"});
    std::printf("process with the libraries loaded, converting nothing: peak %.1f MiB\n",
                idle.peakMegabytes);
    constexpr int kRepeats = 3;
    for (const Input& input : inputs) {
        std::vector<Run> runs;
        for (int k = 0; k < kRepeats; ++k) {
            // Every run writes the same out.wav, overwriting the last one.
            runs.push_back(Start({self, "--child", input.path, (dir / "out.wav").string()}));
            if (runs.back().exitCode != 0) {
                std::fprintf(stderr, "conversion of %s failed\n", input.label);
                return 1;
            }
        }
        // Sorted by CPU time: with 3 runs, index 1 is the median and front() the best. The wall
        // time printed is the median-CPU run's own wall time, not a median of wall times.
        std::sort(runs.begin(), runs.end(),
                  [](const Run& a, const Run& b) { return a.cpuSeconds < b.cpuSeconds; });
        const Run& median = runs[kRepeats / 2];
        // The peak is the largest of the runs, not their median.
        double peak = 0;
        for (const Run& r : runs) {
            peak = std::max(peak, r.peakMegabytes);
        }
        std::printf("convert %-30s  cpu %.3f s (best %.3f), wall %.3f s, peak %.1f MiB\n",
                    input.label, median.cpuSeconds, runs.front().cpuSeconds, median.wallSeconds,
                    peak);
        // Flushed so each line appears as soon as its input is done, even when stdout is a pipe.
        std::fflush(stdout);
    }
    return 0;
}
