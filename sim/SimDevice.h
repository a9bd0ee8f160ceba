#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/FlashImage.h"
#include "sim/SimLog.h"
#include "sim/SimOptions.h"

namespace gl7::sim {

// Bytes the device puts into its flash when it has written them.
struct FlashWrite {
    std::uint8_t bus = 0;  // the device on the bus whose flash it is (RS-485)
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};

// A frame the device puts on the line.
struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::string kind;
    double notBefore = 0;         // seconds on the simulator's clock
    bool stream = false;          // an idle/acknowledge frame of the continuous stream
    std::uint32_t baudAfter = 0;  // the device moves to this speed once it is sent
    bool answersBlock = false;    // sent: one more block answered
    bool lost = false;            // takes its time on the line, but the host never sees it
    // A block answer: the block lands in the flash when its answer is due,
    // whether or not the host hears it.
    std::optional<FlashWrite> write;
};

// Whether the two ends' speeds are close enough for a UART to read each other.
bool SpeedsMatch(std::uint32_t hostBaud, std::uint32_t deviceBaud);

// The device's side of the protocol, written from the frame tables, without
// any I/O: bytes from the host go in, frames to send come out.
//
// Controller link: a continuous stream of idle frames (D3 02 00 00 D5) while
// idle and acknowledge frames (D3 02 80 00 55) in programming mode; start
// (0x80) and exit (0x8F) switch between them; a speed request (0x9C) is
// answered D3 03 9C lo hi cs and the line then moves to that speed; a block
// (0x92) is written and echoed as 0x93. RS-485 bus: a block frame for its bus
// address is written and answered with the address and 9 bytes; others are
// ignored.
class SimDevice {
  public:
    SimDevice(const SimOptions& options, FlashImage& image, SimLog& log);
    // A further device on the same bus, at `busAddress`, with its own flash.
    void AddBusDevice(std::uint8_t busAddress, FlashImage& image) { others_[busAddress] = &image; }

    // Bytes that arrived from the host at time `now`.
    void Receive(const std::uint8_t* data, std::size_t count, double now, std::uint32_t hostBaud);
    // Drops a half-received frame that stopped arriving.
    void Tick(double now);
    // The next frame to send at `now`, if one is due; faults applied.
    std::optional<Outgoing> NextFrame(double now);
    // When the next frame will be due (for the caller's wait), or a large value.
    double NextDue(double now) const;
    // The caller has put `frame` on the line; it finished at `now`.
    void FrameSent(const Outgoing& frame, double now);
    // True while the host is sending: the stream pauses.
    bool Receiving() const { return !rx_.empty() || !answers_.empty(); }

    std::uint32_t Baud() const { return baud_; }
    int BlocksAnswered() const { return blocksAnswered_; }
    // How often the host took it out of programming mode.
    int ProgrammingExits() const { return programmingExits_; }
    bool ShouldExit() const { return exit_; }
    bool ShouldVanish(double now) const;

  private:
    enum class State { Idle, Programming, Silent };

    void ParseAuto(double now, std::uint32_t hostBaud);
    void ParseBus(double now, std::uint32_t hostBaud);
    void HandleAutoFrame(const std::vector<std::uint8_t>& frame, double now,
                         std::uint32_t hostBaud);
    void Answer(Outgoing frame);
    // When a block that came in at `ready` has been written: the device
    // writes one block at a time, in the order they came.
    double BlockWritten(double ready);
    // Writes a block into the flash; what lies beyond its end is logged.
    void WriteFlash(double now, const FlashWrite& write);
    std::vector<std::uint8_t> Noise();
    void ApplyFaults(Outgoing& frame);
    double LineTime(std::size_t bytes, std::uint32_t baud) const;
    // When the device has taken a frame that came in at `now` and can answer.
    double ReadyToAnswer(std::size_t frameBytes, double now, std::uint32_t hostBaud) const;
    void SetState(State state, double now);

    const SimOptions& options_;
    FlashImage& image_;
    std::map<std::uint8_t, FlashImage*> others_;
    SimLog& log_;
    State state_;
    std::uint32_t baud_;
    std::vector<std::uint8_t> rx_;
    double lastRx_ = 0;
    std::deque<Outgoing> answers_;
    double streamFrom_ = 0;
    int framesSent_ = 0;
    int blocksReceived_ = 0;
    int blocksAnswered_ = 0;
    int programmingExits_ = 0;
    bool exit_ = false;
    double vanishAt_ = -1;
    double baudResetAt_ = -1;
    double busyUntil_ = 0;  // the block being written is in the flash then
    std::string lastStreamKind_;
    std::mt19937 random_;
};

}  // namespace gl7::sim
