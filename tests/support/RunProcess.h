#pragma once

#include <string>
#include <vector>

namespace gl7::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments, no standard input, and waits for its end,
// collecting both output streams.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// Whether `program` is found on PATH.
bool OnPath(const std::string& program);

}  // namespace gl7::test

namespace gl7::test {

// A child process running while the test goes on; its output goes to files.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& outputPrefix);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Signal(int signal);
    // The exit code, -1 when killed by a signal, -2 when still running after `timeoutMs`.
    int Wait(int timeoutMs);
    std::string Out() const;
    std::string Err() const;

private:
    int pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

}  // namespace gl7::test
