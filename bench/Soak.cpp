// The soak: many whole writes through gl7sim in both modes, some into a slow
// flash or a controller that pauses long between frames, each with the
// host's calls delayed at random (strace injects a delay before chosen ioctl
// calls, the purge among them) and the simulator answering at once or after
// its line time, so answers are lost to late purges again and again. Every
// run must end: done with the flash image exact, or with a clear error. A run
// that reports nothing new (no block, no step) for --deadline seconds counts
// as hung.
//
//   soak [--runs N] [--mode auto|rs485|both] [--load] [--seed S] [--no-strace]
//        [--deadline SECONDS]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Process.h"

namespace {

using gl7::test::Process;
using Clock = std::chrono::steady_clock;

constexpr int kSpeeds[] = {10417, 14400, 19200, 38400, 62500, 125000, 250000, 500000};

struct Options {
    int runs = 200;
    std::vector<std::string> modes = {"auto", "rs485"};
    bool load = false;
    bool strace = true;
    unsigned seed = 1;
    int deadlineSeconds = 90;  // without anything new from the run
};

struct Tally {
    int done = 0;
    int wrong = 0;  // done, but the flash differs from the file
    int cancelled = 0;
    int error = 0;
    int hung = 0;
    std::vector<double> seconds;
};

std::vector<std::uint8_t> Wav(std::mt19937& random, std::size_t dataBytes) {
    std::vector<std::uint8_t> wav(44 + dataBytes);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            wav[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
    };
    const char* text = "RIFF....WAVEfmt ";
    std::copy(text, text + 16, wav.begin());
    put32(4, static_cast<std::uint32_t>(36 + dataBytes));
    put32(16, 16);
    wav[20] = 1;  // PCM
    wav[22] = 1;  // mono
    put32(24, 11025);
    put32(28, 11025);
    wav[32] = 1;  // block align
    wav[34] = 8;  // bits
    wav[36] = 'd';
    wav[37] = 'a';
    wav[38] = 't';
    wav[39] = 'a';
    put32(40, static_cast<std::uint32_t>(dataBytes));
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 44; i < wav.size(); ++i) {
        wav[i] = static_cast<std::uint8_t>(byte(random));
    }
    return wav;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file from `start` on, 0xFF everywhere else.
bool ImageExact(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& file,
                std::uint32_t start) {
    if (image.size() != 262144) {
        return false;
    }
    for (std::size_t a = 0; a < image.size(); ++a) {
        const bool inFile = a >= start && a < start + file.size();
        if (image[a] != (inFile ? file[a - start] : 0xFF)) {
            return false;
        }
    }
    return true;
}

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

// One write, start to end; returns its category and prints one line.
void OneRun(const Options& options, const std::string& mode, int index, std::mt19937& random,
            Tally& tally) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("gl7soak-" + std::to_string(::getpid()) + "-" + mode + std::to_string(index));
    std::filesystem::create_directories(dir);
    ::setenv("GL7_PORT_DIR", dir.c_str(), 1);

    const auto pick = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    const std::vector<std::uint8_t> wav = Wav(random, static_cast<std::size_t>(pick(200, 2500)));
    const std::string file = (dir / "message.wav").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const int chip = pick(1, 4);

    std::vector<std::string> sim = {GL7SIM_PATH,
                                    "--link",
                                    (dir / "COM1").string(),
                                    "--image",
                                    (dir / "image").string(),
                                    "--seed",
                                    std::to_string(index)};
    std::vector<std::string> tool = {
        GL7TOOL_PATH, "write", "--json", "--timeout",          "0",
        "--port",     "COM1",  "--chip", std::to_string(chip), "--yes"};
    bool loseSpeedAnswer = false;
    if (mode == "rs485") {
        const bool e9 = pick(0, 1) == 1;
        sim.insert(sim.end(), {"--mode", "rs485", "--bus", e9 ? "E9" : "E8"});
        tool.insert(tool.end(), {"--mode", "rs485", "--bus", e9 ? "E9" : "E8"});
    } else {
        tool.insert(tool.end(), {"--speed", std::to_string(kSpeeds[pick(0, 7)])});
        if (pick(0, 5) == 0) {
            sim.insert(sim.end(), {"--frame-gap", std::to_string(pick(100, 400))});
        } else if (pick(0, 2) == 0) {
            sim.insert(sim.end(), {"--frame-gap", std::to_string(pick(1, 20))});
        }
        if (pick(0, 9) == 0) {
            sim.insert(sim.end(), {"--lose-answer", "speed"});
            loseSpeedAnswer = true;
        }
    }
    // A slow flash now and then: the host must wait it out, never take an
    // answer for the wrong block.
    if (pick(0, 3) == 0) {
        sim.insert(sim.end(),
                   {"--write-time", std::to_string(pick(150, mode == "rs485" ? 3000 : 600))});
    }
    if (pick(0, 1) == 0) {
        sim.push_back("--answer-at-once");
    } else if (pick(0, 1) == 0) {
        sim.push_back("--no-pace");
    }
    // gl7sim loses one kind of answer per run.
    if (!loseSpeedAnswer && pick(0, 4) == 0) {
        sim.insert(sim.end(), {"--lose-answer", std::to_string(pick(1, 10))});
    }
    tool.push_back(file);

    std::string delay = "none";
    if (options.strace) {
        // A delay before some of the host's ioctl calls (the purge before
        // each frame, the speed changes): the host stalls between its steps,
        // and answers that come at once are in before it looks for them.
        const int micros = pick(1000, 30000);
        const int first = pick(1, 30);
        const int step = 2 * pick(2, 12) + 1;
        delay = std::to_string(micros / 1000) + " ms before ioctl call " + std::to_string(first) +
                " and every " + std::to_string(step) + " calls after";
        std::vector<std::string> traced = {"strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           "/dev/null",
                                           "--seccomp-bpf",
                                           "-e",
                                           "trace=ioctl",
                                           "-e",
                                           "inject=ioctl:delay_enter=" + std::to_string(micros) +
                                               ":when=" + std::to_string(first) + "+" +
                                               std::to_string(step)};
        tool.insert(tool.begin(), traced.begin(), traced.end());
    }

    Process simulator(sim, std::chrono::seconds(options.deadlineSeconds + 60));
    if (!simulator.WaitForOutput(" ready", std::chrono::seconds(20))) {
        std::printf("%s #%d: gl7sim did not start: %s\n", mode.c_str(), index,
                    simulator.Err().c_str());
        std::exit(2);
    }
    // Hung: nothing new from the run (a block, a step, a message; not the
    // count of silent seconds) for the deadline. A run that goes on losing
    // answers and sending again is slow, not hung.
    const auto started = Clock::now();
    Process write(tool, std::chrono::hours(2));
    std::size_t events = 0;
    auto lastEvent = Clock::now();
    bool hung = false;
    while (!write.WaitFor(std::chrono::seconds(1))) {
        std::size_t now = 0;
        std::istringstream out(write.Out());
        for (std::string line; std::getline(out, line);) {
            now += line.find("\"silent\"") == std::string::npos;
        }
        if (now != events) {
            events = now;
            lastEvent = Clock::now();
        } else if (Clock::now() - lastEvent > std::chrono::seconds(options.deadlineSeconds)) {
            hung = true;
            write.KillAll();
            write.Wait();
            break;
        }
    }
    const int code = write.Wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    simulator.Signal(SIGTERM);
    simulator.WaitFor(std::chrono::seconds(5));

    std::string result = "?";
    std::istringstream lines(write.Out());
    for (std::string line; std::getline(lines, line);) {
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_object() && json.contains("result")) {
            result = json["result"];
        }
    }
    std::string verdict;
    if (hung || write.Hung()) {
        verdict = "HUNG";
        ++tally.hung;
    } else if (code == 0 && result == "done") {
        if (ImageExact(ReadFile((dir / "image").string()), wav, (chip - 1) * 65536u)) {
            verdict = "done";
            ++tally.done;
        } else {
            verdict = "WRONG IMAGE";
            ++tally.wrong;
        }
    } else if (code == 3) {
        verdict = "cancelled";
        ++tally.cancelled;
    } else {
        verdict = "error (exit " + std::to_string(code) + ")";
        ++tally.error;
    }
    tally.seconds.push_back(seconds);
    std::printf("%-5s #%3d  %-14s %6.1f s  %zu bytes, chip %d, delay %s; sim %s; tool %s\n",
                mode.c_str(), index, verdict.c_str(), seconds, wav.size(), chip, delay.c_str(),
                Join(std::vector<std::string>(sim.begin() + 5, sim.end())).c_str(),
                Join(std::vector<std::string>(std::find(tool.begin(), tool.end(), "--chip"),
                                              tool.end() - 1))
                    .c_str());
    if (verdict != "done") {
        std::printf("      output: %s      errors: %s\n", write.Out().c_str(), write.Err().c_str());
    }
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "soak: %s needs a value\n", a.c_str());
                std::exit(64);
            }
            return argv[++i];
        };
        if (a == "--runs") {
            o.runs = std::atoi(next().c_str());
        } else if (a == "--mode") {
            const std::string m = next();
            o.modes = m == "both" ? std::vector<std::string>{"auto", "rs485"}
                                  : std::vector<std::string>{m};
        } else if (a == "--load") {
            o.load = true;
        } else if (a == "--no-strace") {
            o.strace = false;
        } else if (a == "--seed") {
            o.seed = static_cast<unsigned>(std::atoi(next().c_str()));
        } else if (a == "--deadline") {
            o.deadlineSeconds = std::atoi(next().c_str());
        } else {
            std::fprintf(stderr,
                         "usage: soak [--runs N] [--mode auto|rs485|both] [--load] [--seed S] "
                         "[--no-strace] [--deadline SECONDS]\n");
            std::exit(64);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options options = Parse(argc, argv);
    // A run killed at its deadline is counted, not fatal: the soak goes on.
    Process::SetHangHandler([](const std::string&) {});

    std::vector<std::unique_ptr<Process>> load;
    if (options.load) {
        for (int i = 0; i < 2; ++i) {
            load.push_back(std::make_unique<Process>(
                std::vector<std::string>{"sh", "-c", "while :; do :; done"},
                std::chrono::hours(48)));
        }
    }
    std::mt19937 random(options.seed);
    std::map<std::string, Tally> tallies;
    for (int i = 1; i <= options.runs; ++i) {
        for (const std::string& mode : options.modes) {
            OneRun(options, mode, i, random, tallies[mode]);
        }
    }
    load.clear();  // the busy loops end with their Process

    int bad = 0;
    for (auto& [mode, t] : tallies) {
        std::sort(t.seconds.begin(), t.seconds.end());
        const double median = t.seconds.empty() ? 0 : t.seconds[t.seconds.size() / 2];
        const double longest = t.seconds.empty() ? 0 : t.seconds.back();
        std::printf(
            "%-5s %d runs%s: %d done with the image exact, %d wrong image, %d cancelled, "
            "%d error, %d hung; median %.1f s, longest %.1f s\n",
            mode.c_str(), options.runs, options.load ? " beside two busy loops" : "", t.done,
            t.wrong, t.cancelled, t.error, t.hung, median, longest);
        bad += t.wrong + t.hung;
    }
    return bad == 0 ? 0 : 1;
}
