#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Process.h"

namespace gl7::test {

// gl7sim running as a child process on DIR/COMn, for tests against the real
// serial layer. It is ready when the constructor returns (the simulator has
// printed its ready line), runs under a hard deadline like every child of a
// test, and is stopped (SIGTERM, then SIGKILL) when the object goes away.
class SimProcess {
  public:
    static constexpr Process::Millis kDeadline{90000};

    // `dir` is the port folder; the simulator links `dir`/`port`.
    SimProcess(const std::string& dir, const std::string& port, std::vector<std::string> options,
               Process::Millis deadline = kDeadline);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& ImagePath() const { return image_; }
    const std::string& LogPath() const { return log_; }
    std::vector<std::uint8_t> Image() const;
    // The image of the further device at `bus` ("E9") of a simulator started
    // with two bus addresses, or of the device plugged in as the n-th ("2").
    std::vector<std::uint8_t> ImageOf(const std::string& bus) const;
    // The simulator's log, one parsed JSON object per line.
    std::vector<nlohmann::json> LogEntries() const;
    // How many frames of `kind` ("block", "start", ...) the log holds.
    int CountFrames(const std::string& kind) const;
    // Waits until the log holds an entry for which `matches` is true.
    bool WaitForLog(const std::function<bool(const nlohmann::json&)>& matches, int timeoutMs) const;
    // Waits for the process to end by itself; its exit code, or -1.
    int Wait(int timeoutMs);
    void Stop();
    std::string Err() const { return process_->Err(); }

  private:
    std::string image_;
    std::string log_;
    std::unique_ptr<Process> process_;
};

}  // namespace gl7::test
