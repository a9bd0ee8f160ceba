#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gl7::test {

// gl7sim running as a child process on DIR/COMn, for tests against the real
// serial layer. Stopped (SIGTERM, then SIGKILL) when the object goes away.
class SimProcess {
public:
    // `dir` is the port folder; the simulator links `dir`/`port`.
    SimProcess(const std::string& dir, const std::string& port, std::vector<std::string> options);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& ImagePath() const { return image_; }
    const std::string& LogPath() const { return log_; }
    std::vector<std::uint8_t> Image() const;
    // The simulator's log, one parsed JSON object per line.
    std::vector<nlohmann::json> LogEntries() const;
    // How many frames of `kind` ("block", "start", ...) the log holds.
    int CountFrames(const std::string& kind) const;
    // Waits for the process to end by itself; its exit code, or -1.
    int Wait(int timeoutMs);
    bool Running();
    void Stop();

private:
    pid_t pid_ = -1;
    std::string image_;
    std::string log_;
};

}  // namespace gl7::test
