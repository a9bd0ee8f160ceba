/*
 * Shapes the tool's JSON output: each object is printed as one line on standard output, and
 * status, progress and result objects are built from a run's state. JsonProgress keeps one
 * ProgressEstimate per write, restarts it at WritingStarted and feeds it each confirmed block.
 */
#include "cli/JsonOutput.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace gl7::tools {

void PrintJsonLine(const Json& object) {
    // Indent -1 puts the whole object on one line, and the replace handler turns invalid UTF-8
    // into U+FFFD instead of throwing.
    const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void PrintFailure(bool json, const Json& line, const std::string& text) {
    if (json) {
        PrintJsonLine(line);
    } else {
        std::fprintf(stderr, "gl7tool: %s\n", text.c_str());
    }
}

Json StatusLine(const RunStatus& status) {
    Json line = {{"status", status.text}, {"step", RunStepName(status.step)}};
    if (status.step == RunStep::BlockWritten) {
        line["block"] = status.block;
        line["blocks"] = status.blocks;
    } else if (status.baud != 0) {
        line["speed"] = status.baud;
    }
    return line;
}

Json ProgressLine(const RunStatus& status, const ProgressEstimate& estimate) {
    // Rounded as a reader wants them: whole bytes, tenths of a second.
    const auto rate = estimate.BytesPerSecond();
    // 2.345 s left becomes 23.45, rounds to 23 and is shown as 2.3.
    const auto left = estimate.SecondsLeft();
    return {{"progress", status.percent},
            {"address", status.address},
            {"block", status.block},
            {"blocks", status.blocks},
            {"bytes_per_second", rate ? Json(std::lround(*rate)) : Json(nullptr)},
            {"seconds_left", left ? Json(std::round(*left * 10) / 10) : Json(nullptr)},
            {"resends", status.resends}};
}

std::optional<Json> JsonProgress::Follow(const RunStatus& status) {
    // Seconds on the steady clock, which only moves forward, so a change to the wall clock cannot
    // skew the pace.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // A WritingStarted step restarts the estimate, and only block steps produce a line.
    if (status.step == RunStep::WritingStarted) {
        estimate_.Start(now);
    } else if (status.step == RunStep::BlockWritten) {
        estimate_.Block(status.block, status.blocks, now);
        return ProgressLine(status, estimate_);
    }
    return std::nullopt;
}

Json ResultLine(const char* result, const RunOutcome& outcome, bool busMode) {
    Json line = {{"result", result}};
    // "device_left" is true unless the exit was NotConfirmed. With no controller exit it is null
    // in bus mode and absent otherwise.
    if (outcome.controllerExit != ControllerExit::NotApplicable) {
        line["device_left"] = outcome.controllerExit != ControllerExit::NotConfirmed;
    } else if (busMode) {
        line["device_left"] = nullptr;
    }
    if (outcome.resends > 0) {
        line["resends"] = outcome.resends;
    }
    return line;
}

}  // namespace gl7::tools
