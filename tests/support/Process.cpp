/*
 * Starts a child with its standard output and error on pipes, and runs a watcher thread that
 * gathers both, reaps the child and kills its process group at the deadline. The constructor forks
 * and execs, and learns of a failed exec through a close-on-exec status pipe. After that the
 * watcher alone reads the pipes and reaps the child. All state the waits look at is guarded by
 * mutex_, and each change is announced on changed_, which WaitFor, Wait and WaitForOutput block
 * on. A hang is reported at most once, by whichever wait or the destructor comes first after the
 * watcher has set hung_.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace gl7::test {
namespace {

std::mutex g_handlerMutex;
// ReportHang copies this under g_handlerMutex and calls the copy with no lock held.
std::function<void(const std::string&)> g_hangHandler = [](const std::string& report) {
    std::fprintf(stderr, "%s\n", report.c_str());
};

// How long output may still come after the child ended (from children it
// left behind holding the pipes) before the gathering stops.
constexpr auto kOutputGrace = std::chrono::seconds(2);

// The program file for argv[0]: as it stands with a slash, else from PATH.
std::string Resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    // A bare name that is not on PATH is kept as it is, so execve fails and the constructor
    // throws.
    return FindOnPath(program).value_or(program);
}

}  // namespace

std::optional<std::string> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // With PATH unset, only /usr/bin and /bin are searched.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry, as from a leading colon or "::", stands for the current folder:
        // "/usr/bin::/bin" gives "/usr/bin", "." and "/bin".
        const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
        // The first executable candidate in PATH order wins.
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

void Process::SetHangHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_hangHandler = std::move(handler);
}

Process::Process(std::vector<std::string> argv, Millis deadline)
    : argv_(std::move(argv)), deadline_(std::chrono::steady_clock::now() + deadline) {
    if (argv_.empty()) {
        throw std::runtime_error("no program to start");
    }
    int out[2];
    int err[2];
    int status[2];  // the child's exec error, if any; closed by a successful exec
    // All pipes are close-on-exec, so a successful exec drops the child's copies of the read ends
    // and of the status write end; dup2 clears the flag on the copies made at 0, 1 and 2.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        ::pipe2(status, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The path and the argument array are built before fork, because the child may only make
    // async-signal-safe calls; the pointers point into argv_.
    const std::string program = Resolve(argv_[0]);
    std::vector<char*> args;
    for (auto& a : argv_) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    // Taken before fork so the child can tell whether it was already reparented.
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // PR_SET_PDEATHSIG covers only a parent that dies after the call; a parent that died
        // between fork and prctl shows up here as a changed parent pid.
        if (::getppid() != parent) {
            ::_exit(127);  // the parent is already gone
        }
        ::setpgid(0, 0);
        // The group made above lets kill(-pid_) reach everything the child starts; standard input
        // from /dev/null gives the child end of file at once.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(program.c_str(), args.data(), environ);
        // Reached only when execve failed; the parent knows exec failed by reading a whole int
        // from the status pipe.
        const int error = errno;
        (void)!::write(status[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(status[1]);
    // The parent's write ends are closed so that its reads see end of file once the child and its
    // descendants close theirs.
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(err[0]);
        ::close(status[0]);
        throw std::runtime_error("fork failed");
    }
    int execError = 0;
    // Blocks until exec closes the status write end (read gives 0) or the child writes its errno.
    // A child that exits before exec without writing also gives 0; the watcher then reaps it with
    // exit code 127.
    const ssize_t got = ::read(status[0], &execError, sizeof execError);
    ::close(status[0]);
    // Exec failed: the child is reaped here, because no watcher is started.
    if (got == static_cast<ssize_t>(sizeof execError)) {
        ::waitpid(pid_, nullptr, 0);
        ::close(out[0]);
        ::close(err[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(execError));
    }
    // The watcher takes over both read ends and closes them.
    watcher_ = std::thread(&Process::Watch, this, out[0], err[0]);
}

Process::~Process() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stopping_ lets the watcher stop as soon as the child is reaped, without waiting out
        // kOutputGrace.
        stopping_ = true;
        if (!ended_ && pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
        }
    }
    // The watcher stops only once the child is reaped, so the join waits for the SIGKILL to take
    // effect.
    if (watcher_.joinable()) {
        watcher_.join();
    }
    ReportHang();
}

std::string Process::Command() const {
    std::string command;
    for (const auto& a : argv_) {
        // Joined by single spaces with no quoting; used only in hang reports.
        command += (command.empty() ? "" : " ") + a;
    }
    return command;
}

void Process::Watch(int outFd, int errFd) {
    // A failed pidfd_open gives -1, which poll ignores, and the loop falls back to 10 ms passes.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    std::optional<std::chrono::steady_clock::time_point> endedAt;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The group kill reaches the descendants; the direct kill reaches the child even if it
            // has left its group. hung_ makes the kill happen once.
            if (!ended_ && now >= deadline_ && !hung_) {
                hung_ = true;
                ::kill(-pid_, SIGKILL);
                ::kill(pid_, SIGKILL);
            }
            const bool pipesOpen = outFd >= 0 || errFd >= 0;
            // The loop stops once the child is reaped and both pipes are closed, the destructor is
            // stopping, or kOutputGrace has passed since the end. outputClosed_ means that
            // gathering has stopped, not that the pipes reached end of file.
            if (ended_ && (!pipesOpen || stopping_ || (endedAt && now - *endedAt > kOutputGrace))) {
                outputClosed_ = true;
                changed_.notify_all();
                break;
            }
        }
        // Wake for output, for the child's end, and at the deadline; without
        // a pidfd, look at the child every few milliseconds.
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
        int timeout = 10;
        if (pidFd >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count();
            // Poll sleeps until output, the child's end, or the deadline, but at most 100 ms, so
            // the stop checks above run often. For example, 37.2 ms left gives 38, and 250 ms left
            // gives 100.
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 100));
        }
        ::poll(fds, 3, timeout);
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd : errFd;
            // A nonzero revents also covers POLLHUP, where read then returns 0 and the stream is
            // closed.
            if (fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // EINTR and EAGAIN are retried on the next pass; end of file and other errors close
            // the stream.
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (got > 0) {
                (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fd);
                fd = -1;
            }
            changed_.notify_all();
        }
        {
            // Reaped under the lock: nobody signals a pid that may be reused.
            std::lock_guard<std::mutex> lock(mutex_);
            int status = 0;
            rusage usage{};
            if (!ended_ && ::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                ended_ = true;
                // -1 when a signal ended it, as with the deadline's SIGKILL.
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                // For example, a user time of 1 s 200000 µs and a system time of 0 s 300000 µs
                // give 1 + 0.5 = 1.5.
                cpuSeconds_ =
                    static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                endedAt = std::chrono::steady_clock::now();
                changed_.notify_all();
            }
        }
    }
    // Closes what is still open, as after the grace period or a stop.
    for (int fd : {outFd, errFd, pidFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void Process::Signal(int signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the child itself is signalled, not its group, unlike KillAll.
    if (!ended_ && pid_ > 0) {
        ::kill(pid_, signal);
    }
}

void Process::KillAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_ && pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
}

bool Process::Running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !ended_;
}

std::optional<int> Process::WaitFor(Millis timeout) {
    std::optional<int> result;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits for both the end and the end of gathering, so Out() afterwards holds everything. A
        // child that ended while its output is still being gathered at the timeout still yields
        // its code.
        changed_.wait_for(lock, timeout, [&] { return ended_ && outputClosed_; });
        if (ended_) {
            result = exitCode_;
        }
    }
    // Called with mutex_ released, because ReportHang locks it.
    ReportHang();
    return result;
}

int Process::Wait() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Has no limit of its own; the watcher's deadline kill bounds it.
        changed_.wait(lock, [&] { return ended_ && outputClosed_; });
    }
    ReportHang();
    std::lock_guard<std::mutex> lock(mutex_);
    return exitCode_;
}

bool Process::WaitForOutput(const std::string& text, Millis timeout) {
    bool found = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, timeout, [&] {
            return out_.find(text) != std::string::npos || (ended_ && outputClosed_);
        });
        // Checked again, because the wait may have ended on the timeout or on the child's end.
        found = out_.find(text) != std::string::npos;
    }
    ReportHang();
    return found;
}

std::string Process::Out() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

std::string Process::Err() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
}

bool Process::Hung() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hung_;
}

double Process::CpuSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cpuSeconds_;
}

void Process::ReportHang() {
    std::string report;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!hung_ || hangReported_) {
            return;
        }
        hangReported_ = true;
        // Built under mutex_; the handler runs below with no lock held.
        report = "killed at its deadline: " + Command() + "\n--- its standard output:\n" + out_ +
                 "\n--- its standard error:\n" + err_;
    }
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        handler = g_hangHandler;
    }
    handler(report);
}

ProcessResult RunToEnd(const std::vector<std::string>& argv, Process::Millis deadline) {
    Process process(argv, deadline);
    ProcessResult result;
    // Wait returns only after gathering has stopped, so out and err are complete up to the grace
    // period.
    result.exitCode = process.Wait();
    result.out = process.Out();
    result.err = process.Err();
    return result;
}

}  // namespace gl7::test
