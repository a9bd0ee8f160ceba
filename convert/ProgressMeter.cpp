/*
 * Maps each stage's progress onto the caller's overall share and forwards it. A cancel is latched,
 * so later reports and ThrowIfCancelled both see it.
 */
#include "convert/ProgressMeter.h"

#include <algorithm>

#include "convert/ConvertError.h"

namespace gl7 {

bool ProgressMeter::Report(double done) {
    if (cancelled_ || !callback_) {
        return !cancelled_;
    }
    const double share = from_ + (to_ - from_) * std::clamp(done, 0.0, 1.0);
    if (share - last_ >= 0.01 || share >= 1.0) {
        last_ = share;
        cancelled_ = !callback_(share);
    }
    return !cancelled_;
}

void ProgressMeter::ThrowIfCancelled() const {
    if (cancelled_) {
        throw ConvertError(ConvertFailure::Cancelled, "Подготовка сообщения отменена.");
    }
}

}  // namespace gl7
