#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/ProgressEstimate.h"
#include "core/RunObserver.h"

namespace gl7::tools {

// Fields keep the order they were added in, so a reader sees them as written.
using Json = nlohmann::ordered_json;

// Prints `object` as one line of JSON on standard output. A byte that is not
// part of valid UTF-8 (a Linux file name may hold any bytes) becomes U+FFFD,
// so the line stays valid JSON.
void PrintJsonLine(const Json& object);

// A run's step as gl7tool prints it: the status text, the step's name and
// its numbers (block n of N, the speed).
Json StatusLine(const RunStatus& status);

// A block confirmed, with the pace so far: the progress shown, the block's
// address, block n of N, "bytes_per_second", "seconds_left" (null while not
// known) and the blocks sent again so far ("resends").
Json ProgressLine(const RunStatus& status, const ProgressEstimate& estimate);

// Follows one write's pace for its JSON progress events: the steps of a run
// go in, the progress event of each confirmed block comes out.
class JsonProgress {
  public:
    std::optional<Json> Follow(const RunStatus& status);

  private:
    ProgressEstimate estimate_;
};

// The end of one device's write: "result", "device_left" (true or false
// after an autonomous write, null after an RS-485 one), and "resends" when
// blocks were sent again.
Json ResultLine(const char* result, const RunOutcome& outcome, bool busMode);

// Prints a failure: `line` as JSON on standard output, or `text` after
// "gl7tool: " on standard error.
void PrintFailure(bool json, const Json& line, const std::string& text);

}  // namespace gl7::tools
