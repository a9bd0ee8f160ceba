#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/FlashImage.h"
#include "sim/SimDevice.h"
#include "sim/SimLog.h"
#include "sim/SimOptions.h"
#include "tests/support/FakeSerial.h"

namespace gl7::test {

// gl7sim's own device model at the far end of a FakeSerial, on the fake's
// virtual clock: the tests of the runs talk to the same device that gl7sim
// plays on a pty, with the same line timing (streams byte by byte at the
// device's speed, answers whole after their line time), and the same rule that
// two ends at different speeds hear only garbage, which neither takes in.
class SimulatedDevice : public FakeSerial::Device {
  public:
    using Micros = FakeSerial::Micros;
    struct Block {
        std::uint32_t address;
        std::array<std::uint8_t, 128> data;
    };

    SimulatedDevice(FakeSerial& serial, sim::SimOptions options);
    ~SimulatedDevice() override;
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Frames that reached the device (not those it could not hear), in order.
    const std::vector<Block>& Blocks() const { return blocks_; }
    int StartFrames() const { return startFrames_; }
    int ExitFrames() const { return exitFrames_; }
    const std::vector<std::uint16_t>& SpeedRequests() const { return speedRequests_; }
    // The device's flash: 262144 bytes, 0xFF where never written.
    const std::vector<std::uint8_t>& Flash() const { return image_.Bytes(); }
    std::uint32_t Baud() const { return model_.Baud(); }
    // Hands `frame` to the device as if the host had sent it now at the
    // device's own speed: a test's way to put the device into a state.
    void Inject(const std::vector<std::uint8_t>& frame);

    void RunUntil(Micros until) override;
    void Received(const std::vector<std::uint8_t>& bytes, Micros at,
                  std::uint32_t hostBaud) override;

  private:
    struct Sending {
        sim::Outgoing frame;
        double doneAt;
    };
    void Start(sim::Outgoing frame);
    void Take(const std::vector<std::uint8_t>& bytes, std::uint32_t hostBaud);
    void Record(const std::vector<std::uint8_t>& frame);

    FakeSerial& serial_;
    sim::SimOptions options_;
    sim::FlashImage image_{""};
    sim::SimLog log_{""};
    sim::SimDevice model_;
    std::optional<Sending> sending_;
    double now_ = 0;  // seconds, the model's clock
    std::vector<Block> blocks_;
    int startFrames_ = 0;
    int exitFrames_ = 0;
    std::vector<std::uint16_t> speedRequests_;
};

}  // namespace gl7::test
