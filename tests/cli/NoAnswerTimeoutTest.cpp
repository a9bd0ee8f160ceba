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
// until it cancels the run or `patience` has passed; true when it cancelled.
bool ExpiresWhileShown(const std::string& status, std::chrono::milliseconds patience) {
    SharedState state;
    ApplyStartDefaults(state);
    state.Busy = true;
    test::RecordingObserver next;
    NoAnswerTimeout watch(next, state, 1, "COM1");
    const auto until = Clock::now() + patience;
    while (Clock::now() < until && !watch.Expired()) {
        watch.StatusChanged(status);
        watch.DispatchEvents();
    }
    return watch.Expired() && !state.Busy;
}

// Statuses of the host's own steps confirm nothing: a start frame sent again
// and again, or a controller found at another speed and lost again, must not
// keep a run going past its limit. A step the device took does.
TEST(NoAnswerTimeoutTest, OnlyTheDevicesAnswersPutTheLimitOff) {
    EXPECT_TRUE(ExpiresWhileShown(kStartFrameSentText, std::chrono::seconds(10)));
    EXPECT_TRUE(ExpiresWhileShown(kExitFrameSentText, std::chrono::seconds(10)));
    EXPECT_TRUE(ExpiresWhileShown(std::string(kDeviceFoundAtSpeedText) + "62500",
                                  std::chrono::seconds(10)));
    EXPECT_FALSE(ExpiresWhileShown("Обнаружен контроллер", std::chrono::milliseconds(1500)));
}

}  // namespace
}  // namespace gl7::tools
