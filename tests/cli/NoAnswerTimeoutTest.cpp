// gl7tool write --timeout: what counts as the device answering.
#include "cli/NoAnswerTimeout.h"

#include <chrono>

#include <gtest/gtest.h>

#include "core/StartupChoices.h"
#include "device/DeviceLink.h"
#include "tests/support/RecordingObserver.h"

namespace gl7::tools {
namespace {

using Clock = std::chrono::steady_clock;

// Feeds the watch `status` every few milliseconds, as a run's waits would,
// until it calls for a cancel or `patience` has passed; true when it did.
bool ExpiresWhileShown(const RunStatus& status, std::chrono::milliseconds patience) {
    SharedState state;
    ApplyStartDefaults(state);
    test::RecordingObserver next;
    NoAnswerTimeout watch(next, state, 1, "COM1");
    const auto until = Clock::now() + patience;
    while (Clock::now() < until && !watch.LimitReached()) {
        watch.StatusChanged(status);
        watch.DispatchEvents();
    }
    return watch.Expired();
}

// Statuses of the host's own steps confirm nothing: a start frame sent again
// and again, or a controller found at another speed and lost again, must not
// keep a run going past its limit. A step the device took does.
TEST(NoAnswerTimeoutTest, OnlyTheDevicesAnswersPutTheLimitOff) {
    EXPECT_TRUE(ExpiresWhileShown({RunStep::StartFrameSent, kStartFrameSentText},
                                  std::chrono::seconds(10)));
    EXPECT_TRUE(
        ExpiresWhileShown({RunStep::ExitFrameSent, kExitFrameSentText}, std::chrono::seconds(10)));
    EXPECT_TRUE(ExpiresWhileShown({.step = RunStep::DeviceFoundAtSpeed,
                                   .text = std::string(kDeviceFoundAtSpeedText) + "62500",
                                   .baud = 62500},
                                  std::chrono::seconds(10)));
    EXPECT_FALSE(ExpiresWhileShown({RunStep::ControllerFound, "Обнаружен контроллер"},
                                   std::chrono::milliseconds(1500)));
}

}  // namespace
}  // namespace gl7::tools
