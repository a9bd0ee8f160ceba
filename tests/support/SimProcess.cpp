#include "tests/support/SimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace gl7::test {

SimProcess::SimProcess(const std::string& dir, const std::string& port, std::vector<std::string> options) {
    image_ = dir + "/" + port + ".image";
    log_ = dir + "/" + port + ".log.jsonl";
    const std::string link = dir + "/" + port;
    std::vector<std::string> args = {GL7SIM_PATH, "--link", link, "--image", image_, "--log", log_};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start gl7sim");
    }
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Running()) {
            throw std::runtime_error("gl7sim ended at start");
        }
    }
    if (!std::filesystem::is_symlink(link)) {
        throw std::runtime_error("gl7sim made no link");
    }
}

SimProcess::~SimProcess() {
    Stop();
}

bool SimProcess::Running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

int SimProcess::Wait(int timeoutMs) {
    for (int waited = 0; pid_ > 0 && waited < timeoutMs; waited += 10) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void SimProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (Wait(3000) == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::vector<std::uint8_t> SimProcess::Image() const {
    std::ifstream in(image_, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<nlohmann::json> SimProcess::LogEntries() const {
    std::ifstream in(log_);
    std::vector<nlohmann::json> entries;
    for (std::string line; std::getline(in, line);) {
        entries.push_back(nlohmann::json::parse(line));
    }
    return entries;
}

int SimProcess::CountFrames(const std::string& kind) const {
    int count = 0;
    for (const nlohmann::json& entry : LogEntries()) {
        count += entry.value("kind", "") == kind;
    }
    return count;
}

}  // namespace gl7::test
