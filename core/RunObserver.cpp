/*
 * Maps each run step and run result to the fixed lowercase name gl7tool prints in its JSON lines,
 * so the output names stay stable whatever the status texts say.
 */
#include "core/RunObserver.h"

namespace gl7 {

const char* RunStepName(RunStep step) {
    switch (step) {
        case RunStep::PortOpened:
            return "port_opened";
        case RunStep::ControllerFound:
            return "controller_found";
        case RunStep::StartFrameSent:
            return "start_frame_sent";
        case RunStep::ProgrammingModeOn:
            return "programming_mode_on";
        case RunStep::DeviceFoundAtSpeed:
            return "device_found_at_speed";
        case RunStep::SpeedChanged:
            return "speed_changed";
        case RunStep::WritingStarted:
            return "writing_started";
        case RunStep::BlockWritten:
            return "block_written";
        case RunStep::FlashWritten:
            return "flash_written";
        case RunStep::CutShort:
            return "cut_short";
        case RunStep::ExitFrameSent:
            return "exit_frame_sent";
        case RunStep::Finished:
            return "finished";
    }
    // A value outside the listed steps, such as one cast from an integer, is printed as "unknown"
    // rather than left undefined.
    return "unknown";
}

const char* RunResultName(RunResult result) {
    switch (result) {
        case RunResult::Done:
            return "done";
        case RunResult::Cancelled:
            return "cancelled";
        case RunResult::CutShort:
            return "cut_short";
        case RunResult::Error:
            return "error";
    }
    // A value outside the four listed results is reported as "error", so every printed result is
    // one of the known names.
    return "error";
}

}  // namespace gl7
