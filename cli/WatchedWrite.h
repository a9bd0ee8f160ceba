#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/RunObserver.h"
#include "core/SharedState.h"

namespace gl7::tools {

// How one device's write from the command line ended.
struct WriteEnd {
    RunOutcome outcome;
    // The outcome's result as gl7tool reports it: Error when --timeout
    // gave up; Cancelled when a Ctrl-C came during the last step.
    RunResult result = RunResult::Error;
    // What --timeout waited for when it gave up.
    std::optional<std::string> timedOut;
};

// One device's write as gl7tool runs it: a session on the system's serial
// backend, under the --timeout watch (`seconds`, 0: none), cancelled by
// Ctrl-C; every event goes to `observer`.
WriteEnd WriteWatched(const OperatorChoices& choices, RunObserver& observer, std::uint32_t seconds,
                      const std::string& port);

}  // namespace gl7::tools
