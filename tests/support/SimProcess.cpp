/*
 * Starts gl7sim as a child Process whose link, flash image file and JSON-lines log are all named
 * after the port inside the given folder, and reads those files back for tests. The constructor
 * blocks until the simulator prints its ready line, so the link exists before test code uses it.
 * Stop, also called by the destructor, sends SIGTERM and falls back to SIGKILL. Image, ImageOf,
 * LogEntries, CountFrames and WaitForLog only read the files the simulator writes, so they work
 * while it runs and after it ends.
 */
#include "tests/support/SimProcess.h"

#include <signal.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/RunProcess.h"

namespace gl7::test {

SimProcess::SimProcess(const std::string& dir, const std::string& port,
                       std::vector<std::string> options, Process::Millis deadline) {
    FailTestOnHang();
    // For dir "/tmp/p" and port "COM3" this gives /tmp/p/COM3.image and /tmp/p/COM3.log.jsonl, and
    // the link is /tmp/p/COM3.
    image_ = dir + "/" + port + ".image";
    log_ = dir + "/" + port + ".log.jsonl";
    std::vector<std::string> args = {GL7SIM_PATH, "--link", dir + "/" + port, "--image", image_,
                                     "--log",     log_};
    // Test options go after the fixed arguments, so a test adds flags while the link, image and
    // log paths are always passed.
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<Process>(args, deadline);
    // The link exists once the simulator says it is ready.
    if (!process_->WaitForOutput(" ready", std::chrono::seconds(20))) {
        // The simulator's stderr goes into the message, so a failed start shows the reason.
        throw std::runtime_error("gl7sim did not get ready: " + process_->Err());
    }
}

SimProcess::~SimProcess() {
    Stop();
}

int SimProcess::Wait(int timeoutMs) {
    const auto code = process_->WaitFor(Process::Millis(timeoutMs));
    // An empty result from WaitFor means the process did not end in time; that becomes -1.
    return code ? *code : -1;
}

void SimProcess::Stop() {
    // Stop also runs from the destructor after an explicit call, so a process that has already
    // ended is left alone.
    if (!process_->Running()) {
        return;
    }
    process_->Signal(SIGTERM);
    // The process gets three seconds to end on SIGTERM. After that comes SIGKILL, which cannot be
    // caught, and then a Wait without a time limit.
    if (!process_->WaitFor(std::chrono::seconds(3))) {
        process_->Signal(SIGKILL);
        process_->Wait();
    }
}

std::vector<std::uint8_t> SimProcess::Image() const {
    std::ifstream in(image_, std::ios::binary);
    // If the file cannot be opened, the stream reads nothing and the result is an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> SimProcess::ImageOf(const std::string& bus) const {
    // For bus "E9" this reads the file named like the image with ".E9" appended.
    std::ifstream in(image_ + "." + bus, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<nlohmann::json> SimProcess::LogEntries() const {
    std::ifstream in(log_);
    std::vector<nlohmann::json> entries;
    for (std::string line; std::getline(in, line);) {
        // The simulator may be writing the last line right now.
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_discarded()) {
            entries.push_back(entry);
        }
    }
    return entries;
}

int SimProcess::CountFrames(const std::string& kind) const {
    int count = 0;
    for (const nlohmann::json& entry : LogEntries()) {
        // An entry without a "kind" field falls back to an empty string. The bool comparison adds
        // 0 or 1.
        count += entry.value("kind", "") == kind;
    }
    return count;
}

bool SimProcess::WaitForLog(const std::function<bool(const nlohmann::json&)>& matches,
                            int timeoutMs) const {
    // The log is a file the simulator appends to: looked at again every few
    // milliseconds until the entry is there or the time is up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The do-while scans the log at least once, even when timeoutMs is zero or negative.
    do {
        for (const nlohmann::json& entry : LogEntries()) {
            if (matches(entry)) {
                return true;
            }
        }
        // Each pass rereads and reparses the whole file. With timeoutMs 50, scans happen at about
        // 0, 20 and 40 ms before the loop gives up.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace gl7::test
