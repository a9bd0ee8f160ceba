#include "convert/RussianNumbers.h"

#include <cmath>
#include <cstdio>

namespace gl7 {
namespace {

// Hundredths as "whole,fraction"; the rounding is done by the caller.
std::string Hundredths(long long hundredths) {
    const bool negative = hundredths < 0;
    const long long magnitude = negative ? -hundredths : hundredths;
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld,%02lld", negative ? "-" : "", magnitude / 100,
                  magnitude % 100);
    return text;
}

// Guards against 11.88 being stored as 11.8799999: a hair is not a hundredth.
constexpr double kHair = 1e-9;

}  // namespace

std::string SecondsUp(double seconds) {
    return Hundredths(static_cast<long long>(std::ceil(seconds * 100 - kHair)));
}

std::string SecondsDown(double seconds) {
    return Hundredths(static_cast<long long>(std::floor(seconds * 100 + kHair)));
}

std::string SecondsNear(double seconds) {
    return Hundredths(std::llround(seconds * 100));
}

}  // namespace gl7
