#pragma once

#include <functional>

namespace gl7 {

// Turns the progress of each stage into a share of the whole for the
// caller's callback, calls it only when the share has moved by a percent, and
// remembers a cancel.
class ProgressMeter {
  public:
    explicit ProgressMeter(std::function<bool(double)> callback) : callback_(std::move(callback)) {}

    // The next reports cover the whole's share from `from` to `to`.
    void Stage(double from, double to) {
        from_ = from;
        to_ = to;
    }

    // `done` (0..1) of the current stage; false once the caller has cancelled.
    bool Report(double done);

    // Raises ConvertError(Cancelled) when the caller has cancelled.
    void ThrowIfCancelled() const;

  private:
    std::function<bool(double)> callback_;
    double from_ = 0;
    double to_ = 1;
    double last_ = -1;
    bool cancelled_ = false;
};

}  // namespace gl7
