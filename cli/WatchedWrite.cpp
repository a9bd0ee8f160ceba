/*
 * Runs one device's write with the --timeout watch placed between the session and the caller's
 * observer. The session's cancel test checks both Ctrl-C and whether the device has been silent
 * too long. Afterwards, an expired watch turns the result into Error with its message, and a Done
 * whose session saw a cancel request becomes Cancelled.
 */
#include "cli/WatchedWrite.h"

#include "cli/CancelSignal.h"
#include "cli/NoAnswerTimeout.h"
#include "programming/WriteSession.h"
#include "serial/SystemSerial.h"

namespace gl7::tools {

WriteEnd WriteWatched(const OperatorChoices& choices, RunObserver& observer, std::uint32_t seconds,
                      const std::string& port) {
    SystemSerial serial;
    NoAnswerTimeout watch(observer, choices, seconds, port);
    WriteSession session(choices, serial, watch);
    session.CancelWhen([&watch] { return CancelRequested() || watch.LimitReached(); });
    WriteEnd end;
    end.outcome = session.Write(port);
    end.result = end.outcome.result;
    if (watch.Expired()) {
        end.result = RunResult::Error;
        end.timedOut = watch.Message(end.outcome);
    } else if (end.result == RunResult::Done && session.CancelRequested()) {
        // A cancel that came during the last step (leaving the device)
        // still counts as a cancel.
        end.result = RunResult::Cancelled;
    }
    return end;
}

}  // namespace gl7::tools
