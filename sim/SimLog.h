#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gl7::sim {

// JSON lines: one object per frame or event, each with the time since start
// and the line speeds of both ends at that moment.
class SimLog {
public:
    explicit SimLog(const std::string& path);
    ~SimLog();
    SimLog(const SimLog&) = delete;
    SimLog& operator=(const SimLog&) = delete;

    bool Enabled() const { return file_ != nullptr; }
    // The line speeds stamped on every entry from now on.
    void SetSpeeds(std::uint32_t hostBaud, std::uint32_t deviceBaud) {
        hostBaud_ = hostBaud;
        deviceBaud_ = deviceBaud;
    }
    // `dir` is "rx" (from the host) or "tx" (to the host).
    void Frame(double t, const char* dir, const std::string& kind, const std::vector<std::uint8_t>& bytes);
    // An entry with an "event" and fields the caller adds.
    void Event(double t, const std::string& event, nlohmann::ordered_json fields = {});

private:
    void Write(double t, nlohmann::ordered_json& object);
    std::FILE* file_ = nullptr;
    std::uint32_t hostBaud_ = 0;
    std::uint32_t deviceBaud_ = 0;
};

std::string HexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace gl7::sim
