#pragma once

#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace gl7::test {

// Runs argv[0] with the arguments, no standard input, and waits for its end,
// collecting both output streams. A program still running at the deadline is
// killed and fails the running test with everything it printed.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         Process::Millis deadline = Process::kDefaultDeadline);

// RunProcess for the gl7tool of this build, `args` after its path.
ProcessResult RunGl7tool(std::vector<std::string> args,
                         Process::Millis deadline = Process::kDefaultDeadline);

// Makes a child killed at its deadline fail the running test. The helpers
// here call it; a test that makes a Process of its own calls it first.
void FailTestOnHang();

// Whether `program` is found on PATH.
bool OnPath(const std::string& program);

// A child process running while the test goes on, under a hard deadline.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv,
                          Process::Millis deadline = Process::kDefaultDeadline);

    void Signal(int signal) { process_.Signal(signal); }
    // The exit code, -1 when killed by a signal, -2 when still running after `timeoutMs`.
    int Wait(int timeoutMs);
    // Waits until its standard output holds `text`.
    bool WaitForOutput(const std::string& text, int timeoutMs) {
        return process_.WaitForOutput(text, Process::Millis(timeoutMs));
    }
    std::string Out() const { return process_.Out(); }
    std::string Err() const { return process_.Err(); }

  private:
    Process process_;
};

}  // namespace gl7::test
