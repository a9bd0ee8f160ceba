// Listing the devices of a several-device write and writing them: ports at
// once, the devices of one port in turn.
#include "programming/SeveralDevices.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

namespace gl7 {
namespace {

TEST(SeveralDevicesTest, DevicesByPortAndTheirNames) {
    const auto alone = DevicesByPort({"COM1", "COM2"}, {});
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_EQ(alone[1], (std::vector<DeviceTarget>{{"COM2", false, 0}}));
    EXPECT_EQ(alone[1][0].Name(), "COM2");

    const auto onBus = DevicesByPort({"COM3", "/dev/ttyUSB0"}, {0xE8, 0xE9});
    ASSERT_EQ(onBus.size(), 2u);
    EXPECT_EQ(onBus[0], (std::vector<DeviceTarget>{{"COM3", true, 0xE8}, {"COM3", true, 0xE9}}));
    EXPECT_EQ(onBus[1][1].Name(), "/dev/ttyUSB0 E9");

    const std::vector<DeviceTarget> mixed = {
        {"COM2", true, 0xE9}, {"COM1", true, 0xE8}, {"COM2", true, 0xE8}};
    EXPECT_EQ(GroupByPort(mixed),
              (std::vector<std::vector<DeviceTarget>>{{mixed[0], mixed[2]}, {mixed[1]}}));
    EXPECT_EQ(GroupByPort(DevicesByPort({"COM1", "COM2"}, {0xE8, 0xE9})[1]).size(), 1u);

    OperatorChoices choices;
    choices.BusAddress = 0xE8;
    choices.TotalLength = 1044;
    EXPECT_EQ(ChoicesFor(choices, onBus[0][1]).BusAddress, 0xE9);
    EXPECT_EQ(ChoicesFor(choices, onBus[0][1]).TotalLength, 1044u);
    EXPECT_EQ(ChoicesFor(choices, alone[0][0]).BusAddress, 0xE8);
}

// Two ports, two addresses each. Each port's first device waits until the
// other port's first device has begun: written one port after the other,
// they would wait in vain. On one port never two devices at once, in order.
TEST(SeveralDevicesTest, PortsAtOnceAndOnePortsDevicesInTurn) {
    const auto byPort = DevicesByPort({"COM1", "COM2"}, {0xE8, 0xE9});
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> busy;
    std::map<std::string, std::vector<std::string>> order;
    int begun = 0;
    bool overlapOnAPort = false;
    bool metTheOtherPort = true;
    SeveralWriteSteps steps;
    steps.write = [&](const DeviceTarget& device) {
        std::unique_lock<std::mutex> lock(mutex);
        overlapOnAPort = overlapOnAPort || busy[device.port]++ > 0;
        order[device.port].push_back(device.Name());
        ++begun;
        changed.notify_all();
        if (device.address == 0xE8) {
            metTheOtherPort = metTheOtherPort && changed.wait_for(lock, std::chrono::seconds(20),
                                                                  [&] { return begun >= 2; });
        }
        --busy[device.port];
        return device.port == "COM2" && device.address == 0xE9 ? RunResult::CutShort
                                                               : RunResult::Done;
    };
    const auto results = WriteEveryDevice(byPort, steps);
    EXPECT_TRUE(metTheOtherPort);
    EXPECT_FALSE(overlapOnAPort);
    EXPECT_EQ(order["COM1"], (std::vector<std::string>{"COM1 E8", "COM1 E9"}));
    EXPECT_EQ(results,
              (std::vector<std::vector<RunResult>>{{RunResult::Done, RunResult::Done},
                                                   {RunResult::Done, RunResult::CutShort}}));
}

// Once stopped, a port's devices not yet begun are skipped as cancelled; a
// write that throws is that device's error, and the port goes on.
TEST(SeveralDevicesTest, StoppedAndFailingDevices) {
    std::atomic<bool> stop{false};
    std::vector<std::string> skipped;
    SeveralWriteSteps steps;
    steps.write = [&stop](const DeviceTarget&) {
        stop = true;  // "Остановить все" while the first device is written
        return RunResult::Cancelled;
    };
    steps.stopped = [&stop] { return stop.load(); };
    steps.skipped = [&skipped](const DeviceTarget& device) { skipped.push_back(device.Name()); };
    EXPECT_EQ(WriteEveryDevice(DevicesByPort({"COM1"}, {0xE8, 0xE9}), steps),
              (std::vector<std::vector<RunResult>>{{RunResult::Cancelled, RunResult::Cancelled}}));
    EXPECT_EQ(skipped, std::vector<std::string>{"COM1 E9"});

    int written = 0;
    steps.write = [&written](const DeviceTarget&) -> RunResult {
        ++written;
        throw std::runtime_error("the console cannot print");
    };
    steps.stopped = nullptr;
    EXPECT_EQ(WriteEveryDevice(DevicesByPort({"COM2"}, {0xE8, 0xE9}), steps),
              (std::vector<std::vector<RunResult>>{{RunResult::Error, RunResult::Error}}));
    EXPECT_EQ(written, 2);

    ResultCounts counts;
    for (const RunResult r : {RunResult::Done, RunResult::Error, RunResult::Done,
                              RunResult::CutShort, RunResult::Cancelled}) {
        counts.Add(r);
    }
    EXPECT_EQ(counts, (ResultCounts{2, 1, 1, 1}));
    EXPECT_EQ(counts.Total(), 5);
}

}  // namespace
}  // namespace gl7
