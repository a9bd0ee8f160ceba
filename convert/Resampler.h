#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gl7 {

// One channel of float samples from one rate to another with libsoxr's high
// quality: nothing above the new Nyquist frequency folds back into the band.
// Fed in pieces, as the samples come; the output is aligned with the input
// (the filter's delay is taken out).
class Resampler {
  public:
    Resampler(std::uint32_t fromRate, std::uint32_t toRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Resamples `count` samples and appends what is ready to `out`.
    void Push(const float* samples, std::size_t count, std::vector<float>& out);
    // Appends the rest; no Push after it.
    void Finish(std::vector<float>& out);

  private:
    void Run(const float* samples, std::size_t count, std::vector<float>& out);

    void* soxr_ = nullptr;  // null when both rates are equal
    double ratio_ = 1;
};

}  // namespace gl7
