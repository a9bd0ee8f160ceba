#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gl7 {

// One channel through a linear-phase low-pass (a symmetric FIR of odd
// length), keeping every Factor()-th sample. The filter is centred: output j
// stands for input sample j * Factor(), nothing moves in time. Before the
// first sample and after the last the input is taken to hold its value, so a
// signal that starts or ends away from zero (DC) gets no step.
//
// Made for measuring levels cheaply: only the outputs kept are computed,
// sixteen at a time where it can.
class FirDecimator {
  public:
    FirDecimator(std::vector<float> taps, std::size_t factor);

    std::size_t Factor() const { return factor_; }
    // Filters `count` samples and appends the outputs that are ready to `out`.
    void Push(const float* samples, std::size_t count, std::vector<float>& out);
    // Appends the rest; no Push after it.
    void Finish(std::vector<float>& out);

  private:
    void Append(const float* samples, std::size_t count);
    void Emit(std::vector<float>& out);

    // The taps of one phase: phase p holds taps p, p + factor, ..., with the
    // zeros at either end dropped (a half-band filter's odd phase is its
    // centre tap alone). A symmetric phase adds its mirrored samples first
    // and multiplies once for both.
    struct Phase {
        std::size_t First = 0;  // index of the first kept tap within the phase
        std::vector<float> Taps;
        bool Symmetric = false;
    };
    std::size_t factor_;
    std::size_t length_;
    std::vector<Phase> phases_;
    // The input not yet used up (the held start included), split by phase:
    // sample i of the buffer is samples_[i % factor][i / factor].
    std::vector<std::vector<float>> samples_;
    std::size_t buffered_ = 0;
    float last_ = 0;
    bool started_ = false;
};

// Several decimators one after the other.
class DecimatorChain {
  public:
    std::size_t Factor() const;
    void Add(FirDecimator stage) { stages_.push_back(std::move(stage)); }
    void Push(const float* samples, std::size_t count, std::vector<float>& out);
    void Finish(std::vector<float>& out);

  private:
    void PushFrom(std::size_t first, const float* samples, std::size_t count,
                  std::vector<float>& out);

    std::vector<FirDecimator> stages_;
    std::vector<float> between_[2];
};

// How a signal at `rate` is brought down to what lies under `edgeHz`, for
// levels. Everything at or over the edge comes out at least 60 dB down, what
// lies under three quarters of it within 0.1 dB; nothing folds back under the
// edge.
// - Halvings: half-band stages, each halving the rate, as long as that is
//   cheap (the halved rate stays over 2.85 times the edge). Linear, so they
//   may run on each channel and the channels be mixed after them.
// - Edge: the sharp low-pass at the halved rate, down to the lowest rate the
//   band fits in. Empty when the signal holds nothing over the edge.
struct BandPlan {
    DecimatorChain Halvings;
    DecimatorChain Edge;
    double HalvedRate = 0;
    double Rate = 0;  // of the output
};
BandPlan PlanBand(double rate, double edgeHz);

}  // namespace gl7
