#include "convert/Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "convert/ConvertError.h"

namespace gl7 {
namespace {

// One call resamples at most this many input samples: the library is much
// faster on pieces than on a minute at once.
constexpr std::size_t kPiece = 8192;

soxr_t Handle(void* p) {
    return static_cast<soxr_t>(p);
}

[[noreturn]] void Fail(const char* what) {
    throw ConvertError(ConvertFailure::Unreadable,
                       std::string("Ошибка пересчёта частоты дискретизации: ") + what + ".");
}

}  // namespace

Resampler::Resampler(std::uint32_t fromRate, std::uint32_t toRate)
    : ratio_(static_cast<double>(toRate) / fromRate) {
    if (fromRate == toRate) {
        return;
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t soxr = soxr_create(fromRate, toRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr) {
        Fail(error);
    }
    soxr_ = soxr;
}

Resampler::~Resampler() {
    if (soxr_ != nullptr) {
        soxr_delete(Handle(soxr_));
    }
}

void Resampler::Push(const float* samples, std::size_t count, std::vector<float>& out) {
    if (soxr_ == nullptr) {
        out.insert(out.end(), samples, samples + count);
        return;
    }
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(kPiece, count - done);
        Run(samples + done, piece, out);
        done += piece;
    }
}

void Resampler::Finish(std::vector<float>& out) {
    if (soxr_ != nullptr) {
        Run(nullptr, 0, out);
    }
}

void Resampler::Run(const float* samples, std::size_t count, std::vector<float>& out) {
    // Room for what this piece yields plus what the filter still holds; the
    // loop takes more rounds if that was not enough.
    const std::size_t room =
        static_cast<std::size_t>(std::ceil(static_cast<double>(count) * ratio_)) + 1024;
    std::size_t used = 0;
    for (;;) {
        const std::size_t before = out.size();
        out.resize(before + room);
        std::size_t taken = 0;
        std::size_t made = 0;
        const soxr_error_t error =
            soxr_process(Handle(soxr_), samples == nullptr ? nullptr : samples + used, count - used,
                         samples == nullptr ? nullptr : &taken, out.data() + before, room, &made);
        out.resize(before + made);
        if (error != nullptr) {
            Fail(error);
        }
        used += taken;
        // Input left over, or a full output buffer: there is more to collect.
        // A round that moved nothing would move nothing again.
        if ((used >= count && made < room) || (taken == 0 && made == 0)) {
            return;
        }
    }
}

}  // namespace gl7
