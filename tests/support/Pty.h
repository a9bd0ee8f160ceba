#pragma once

#include <string>

namespace gl7::test {

// A pseudo-terminal pair made for a test. The test's code under test opens the
// device side by its path; the test plays the far end on the master.
class Pty {
  public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Master() const { return master_; }
    const std::string& DevicePath() const { return device_; }
    // Closes the far end: the line goes away under whoever has the device open.
    void CloseMaster();

    // Writes all of `bytes` to the far end.
    void Send(const std::string& bytes) const;
    // Reads from the far end until `count` bytes are in or `timeoutMs` passes.
    std::string Receive(std::size_t count, int timeoutMs) const;

  private:
    int master_ = -1;
    std::string device_;
};

}  // namespace gl7::test
