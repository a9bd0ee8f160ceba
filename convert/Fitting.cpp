/*
 * Works out how many one-byte samples fit in flash from a chosen chip, and picks a message's rate
 * and length from that. PlanFit checks the options first. It then tries the higher rate against
 * the capacity and falls back to the lower one. A message that is still too long is either cut to
 * capacity or refused with MessageTooLong.
 */
#include "convert/Fitting.h"

#include <cmath>

#include "convert/ConvertError.h"
#include "core/StartupChoices.h"

namespace gl7 {

std::uint32_t CapacitySamples(int chip) {
    const std::uint32_t flashFromChip =
        kFlashSize - kChipSize * static_cast<std::uint32_t>(chip - 1);
    // An odd count would need a pad byte after the data chunk.
    return (flashFromChip - kWavHeaderBytes) & ~std::uint32_t{1};
}

double CapacitySeconds(int chip, std::uint32_t rate) {
    return static_cast<double>(CapacitySamples(chip)) / rate;
}

std::uint64_t SamplesFor(double seconds, std::uint32_t rate) {
    const auto samples = static_cast<std::uint64_t>(std::llround(seconds * rate));
    // Adding the low bit rounds an odd count up: 1 s at 11025 Hz gives 11026.
    return samples + (samples & 1);
}

void CheckOptions(const ConvertOptions& options) {
    if (options.Chip < 1 || options.Chip > kChipCount) {
        throw ConvertError(
            ConvertFailure::BadRequest,
            "Номер микросхемы должен быть от 1 до 4, а не " + std::to_string(options.Chip) + ".");
    }
    if (options.Rate && *options.Rate != kRateLow && *options.Rate != kRateHigh) {
        throw ConvertError(ConvertFailure::BadRequest,
                           "Устройство воспроизводит только 11025 или 22050 Гц, а не " +
                               std::to_string(*options.Rate) + " Гц.");
    }
}

FitPlan PlanFit(double seconds, const ConvertOptions& options) {
    // Runs first, so CapacitySamples only ever sees a chip from 1 to kChipCount.
    CheckOptions(options);
    const std::uint32_t capacity = CapacitySamples(options.Chip);
    FitPlan plan;
    plan.RateChosen = !options.Rate.has_value();
    plan.Rate =
        options.Rate.value_or(SamplesFor(seconds, kRateHigh) <= capacity ? kRateHigh : kRateLow);
    plan.Samples = SamplesFor(seconds, plan.Rate);
    if (plan.Samples <= capacity) {
        return plan;
    }
    if (options.TrimEnd) {
        plan.Samples = capacity;
        plan.Cut = true;
        return plan;
    }
    throw MessageTooLong(TooLongFacts{seconds, plan.Rate, options.Chip,
                                      CapacitySeconds(options.Chip, plan.Rate), !plan.RateChosen});
}

}  // namespace gl7
