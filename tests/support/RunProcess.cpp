/*
 * Google Test glue: installs, once per process, a hang handler that adds a test failure, before
 * these helpers make any Process.
 */
#include "tests/support/RunProcess.h"

#include <mutex>

#include <gtest/gtest.h>

namespace gl7::test {

void FailTestOnHang() {
    static std::once_flag once;
    std::call_once(once, [] {
        Process::SetHangHandler([](const std::string& report) { ADD_FAILURE() << report; });
    });
}

ProcessResult RunProcess(const std::vector<std::string>& argv, Process::Millis deadline) {
    FailTestOnHang();
    return RunToEnd(argv, deadline);
}

ProcessResult RunGl7tool(std::vector<std::string> args, Process::Millis deadline) {
    // GL7TOOL_PATH is put first as argv[0].
    args.insert(args.begin(), GL7TOOL_PATH);
    return RunProcess(args, deadline);
}

bool OnPath(const std::string& program) {
    return FindOnPath(program).has_value();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Process::Millis deadline)
    : process_((FailTestOnHang(), argv), deadline) {}

int ChildProcess::Wait(int timeoutMs) {
    const auto code = process_.WaitFor(Process::Millis(timeoutMs));
    return code ? *code : -2;
}

}  // namespace gl7::test
