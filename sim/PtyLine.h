#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace gl7::sim {

// The device's end of the line: a pseudo-terminal whose device side is linked
// as DIR/COMn for the host to open. A second descriptor on the device side
// keeps the line up while the host closes and reopens the port, as a real
// cable would stay connected.
class PtyLine {
  public:
    explicit PtyLine(const std::string& linkPath);
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    int Master() const { return master_; }
    const std::string& DevicePath() const { return device_; }
    // The speed the host has set on its side of the line.
    std::uint32_t HostBaud() const;
    // Writes what the line takes now; bytes nobody reads are lost, as on a
    // wire. While no other program has the port open nothing is written: a
    // pty would keep the bytes for the next opener, a real line drops them.
    void Write(const std::uint8_t* data, std::size_t count);
    // Reads what arrived; false when the line failed.
    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got);
    // Pulls the plug: the host's next read or write fails.
    void Vanish();

  private:
    // Whether a program other than this one has the device side open.
    bool HostHoldsLine();

    std::string link_;
    std::string device_;
    int master_ = -1;
    int keeper_ = -1;
    bool hostHolds_ = false;
    std::chrono::steady_clock::time_point lastLook_{};
};

}  // namespace gl7::sim
