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
    void Frame(double t, const char* dir, const std::string& kind,
               const std::vector<std::uint8_t>& bytes);
    // An entry with an "event" and fields the caller adds.
    void Event(double t, const std::string& event, nlohmann::ordered_json fields = {});

    // While the two ends' speeds differ, every frame is garbage to the other
    // end; at 500000 baud that is ten thousand frames a second. They are
    // gathered into one "garbled" entry with their counts and time span,
    // written when the speeds match again (EndGarbled), and every few
    // seconds while they do not.
    void Garbled(double t, const char* dir, std::size_t bytes);
    void EndGarbled(double t);

  private:
    void Write(double t, nlohmann::ordered_json& object);
    std::FILE* file_ = nullptr;
    std::uint32_t hostBaud_ = 0;
    std::uint32_t deviceBaud_ = 0;
    struct GarbledSpan {
        double from = -1;  // -1: none gathered
        double to = 0;
        std::size_t txFrames = 0;
        std::size_t rxBytes = 0;
    };
    GarbledSpan garbled_;
};

std::string HexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace gl7::sim
