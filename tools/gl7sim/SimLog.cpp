/*
 * Writes the simulator's JSON-lines log. Each Frame or Event call becomes one line: a millisecond
 * timestamp first, then the call's fields, then the host and device baud rates. An empty path
 * opens no file, and Frame and Event then return without writing. Each line is flushed at once, so
 * readers of the file see it while the simulator runs.
 */
#include "tools/gl7sim/SimLog.h"

#include <cmath>

namespace gl7::sim {

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    // Upper-case hex joined by single spaces: {0x01, 0xAB} gives "01 AB".
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

SimLog::SimLog(const std::string& path) {
    if (!path.empty()) {
        // Mode "w" truncates any log left from an earlier run.
        file_ = std::fopen(path.c_str(), "w");
    }
}

SimLog::~SimLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void SimLog::Write(double t, tools::JsonObject& object) {
    object.Add("host_baud", static_cast<std::int64_t>(hostBaud_))
        .Add("device_baud", static_cast<std::int64_t>(deviceBaud_));
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", t * 1000.0);
    // substr(1) drops the object's first character so the timestamp can be spliced in first: t =
    // 0.0125 gives {"t_ms": 12.500, ...
    const std::string text = "{\"t_ms\": " + std::string(stamp) + ", " + object.Str().substr(1);
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
}

void SimLog::Frame(double t, const char* dir, const std::string& kind,
                   const std::vector<std::uint8_t>& bytes) {
    if (file_ == nullptr) {
        return;
    }
    tools::JsonObject o;
    o.Add("dir", dir).Add("kind", kind).Add("bytes", HexBytes(bytes));
    Write(t, o);
}

void SimLog::Event(double t, const std::string& event, tools::JsonObject fields) {
    if (file_ == nullptr) {
        return;
    }
    tools::JsonObject o;
    o.Add("event", event);
    const std::string extra = fields.Str();
    // A string of two characters or fewer is taken as an empty object, so "details" appears only
    // when fields were given.
    if (extra.size() > 2) {
        o.AddRaw("details", extra);
    }
    Write(t, o);
}

}  // namespace gl7::sim
