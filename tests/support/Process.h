#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gl7::test {

// A child process under a hard deadline: every test and benchmark that starts
// a program starts it through this.
//
// - The output of both streams is gathered as it comes (no pipe ever fills).
// - At the deadline the child and everything it started is killed (SIGKILL to
//   its process group), and the hang handler is told, with the command and
//   everything it printed: a test fails within its own time, never by the
//   suite's outer limit.
// - The child dies with the process that started it (PR_SET_PDEATHSIG), so a
//   test that is itself killed leaves nothing running behind.
// - Waits are on the thing itself (the child's end, a line of its output),
//   each with its own time limit; nothing sleeps a fixed time.
//
// Not Google Test specific: the test support sets a handler that fails the
// running test, a benchmark one that stops it.
class Process {
  public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis kDefaultDeadline{60000};

    // Starts argv[0] (looked up on PATH when it has no slash) with standard
    // input from /dev/null. Throws std::runtime_error when it cannot start.
    explicit Process(std::vector<std::string> argv, Millis deadline = kDefaultDeadline);
    // Kills the child if it still runs.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal);
    // Kills the child and everything it started, at once.
    void KillAll();
    bool Running() const;
    // The exit code once it has ended (-1 when a signal ended it), or nothing
    // while it still runs after `timeout`.
    std::optional<int> WaitFor(Millis timeout);
    // Waits for the end, which comes at the latest at the deadline.
    int Wait();
    // Waits until the standard output holds `text`; false when the child ended
    // or `timeout` passed first.
    bool WaitForOutput(const std::string& text, Millis timeout);
    std::string Out() const;
    std::string Err() const;
    // Whether the deadline killed it.
    bool Hung() const;
    // User and system CPU time it used, once it has ended.
    double CpuSeconds() const;
    // Who hears of a child killed at its deadline; by default standard error.
    static void SetHangHandler(std::function<void(const std::string& report)> handler);

  private:
    void Watch(int outFd, int errFd);
    void ReportHang();
    std::string Command() const;

    std::vector<std::string> argv_;
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point deadline_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    bool ended_ = false;
    bool outputClosed_ = false;
    int exitCode_ = -1;
    bool hung_ = false;
    bool hangReported_ = false;
    bool stopping_ = false;
    double cpuSeconds_ = 0;
    std::thread watcher_;
};

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Where a program named without a slash is found on PATH, as a Process
// looks it up; nothing when no folder there has it.
std::optional<std::string> FindOnPath(const std::string& program);

// Runs a program to its end (or its deadline) and returns what it did.
ProcessResult RunToEnd(const std::vector<std::string>& argv,
                       Process::Millis deadline = Process::kDefaultDeadline);

}  // namespace gl7::test
