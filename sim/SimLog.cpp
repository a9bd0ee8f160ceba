/*
 * Writes the simulator's log as one JSON object per line. Each line holds t_ms, then the entry's
 * own fields, then the stored host and device speeds, and is flushed at once. Without an open
 * file, Frame, Event and EndGarbled write nothing, though Garbled still collects. Garbled folds
 * garbled traffic into one span, reported as a single event by EndGarbled or when a report comes 5
 * s or more after the span began.
 */
#include "sim/SimLog.h"

#include <cmath>
#include <string_view>

namespace gl7::sim {
namespace {

// Seconds as milliseconds to the microsecond: all a log reader needs, and
// fewer digits keep lines short.
double Millis(double seconds) {
    // For example, 1.2345678 s becomes 1234567.8, rounds to 1234568 and gives 1234.568 ms.
    return std::round(seconds * 1.0e6) / 1000.0;
}

}  // namespace

// Uppercase pairs separated by single spaces, such as "D3 02 00"; no bytes gives an empty string.
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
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
        // If fopen fails, file_ stays null and logging is off.
        file_ = std::fopen(path.c_str(), "w");
    }
}

SimLog::~SimLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void SimLog::Write(double t, nlohmann::ordered_json& object) {
    nlohmann::ordered_json entry;
    entry["t_ms"] = Millis(t);
    entry.update(object);
    entry["host_baud"] = hostBaud_;
    entry["device_baud"] = deviceBaud_;
    // Invalid UTF-8 in a kind or event string is replaced rather than making dump throw.
    const std::string text = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
}

void SimLog::Frame(double t, const char* dir, const std::string& kind,
                   const std::vector<std::uint8_t>& bytes) {
    if (file_ == nullptr) {
        return;
    }
    nlohmann::ordered_json o;
    o["dir"] = dir;
    o["kind"] = kind;
    o["bytes"] = HexBytes(bytes);
    Write(t, o);
}

void SimLog::Event(double t, const std::string& event, nlohmann::ordered_json fields) {
    if (file_ == nullptr) {
        return;
    }
    nlohmann::ordered_json o;
    o["event"] = event;
    // The details key appears only for a non-empty object.
    if (fields.is_object() && !fields.empty()) {
        o["details"] = std::move(fields);
    }
    Write(t, o);
}

void SimLog::Garbled(double t, const char* dir, std::size_t bytes) {
    constexpr double kSpanSeconds = 5.0;
    // A report 5 s or more after the span began closes that span first, then starts a new one at
    // `t`.
    if (garbled_.from >= 0 && t - garbled_.from >= kSpanSeconds) {
        EndGarbled(t);
    }
    if (garbled_.from < 0) {
        garbled_.from = t;
    }
    garbled_.to = t;
    if (std::string_view(dir) == "tx") {
        ++garbled_.txFrames;
    } else {
        garbled_.rxBytes += bytes;
    }
}

void SimLog::EndGarbled(double t) {
    if (garbled_.from < 0) {
        return;
    }
    const GarbledSpan span = garbled_;
    // The span is reset before the file check, so it is cleared even when nothing is written.
    garbled_ = {};
    if (file_ == nullptr) {
        return;
    }
    Event(t, "garbled",
          {{"from_ms", Millis(span.from)},
           {"to_ms", Millis(span.to)},
           {"tx_frames", span.txFrames},
           {"rx_bytes", span.rxBytes}});
}

}  // namespace gl7::sim
