#pragma once

#include <string>

namespace gl7 {

// Seconds for a Russian text: two decimals after a comma ("12,67").
// Rounded up, down or to the nearest hundredth as the sentence needs: a length
// that does not fit must never print as the limit it exceeds.
std::string SecondsUp(double seconds);
std::string SecondsDown(double seconds);
std::string SecondsNear(double seconds);

}  // namespace gl7
