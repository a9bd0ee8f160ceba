#pragma once

#include <cstdint>
#include <string>

namespace gl7 {

// What the operator is to look at when the device falls silent: what can
// keep the frames from it, or its answers from the host. `port` is the port
// as the operator chose it ("COM3").
std::string WhatToCheckText(const std::string& port, bool busMode, std::uint8_t busAddress);

// Where a silent write stands: "блок 432 из 862, 50 %" (the block waited
// for, and the progress shown); empty before the first block is confirmed
// and once the last one is.
std::string WaitingAtBlockText(std::uint32_t confirmed, std::uint32_t blocks, int percent);

// The silence after which the operator is offered to give the write up, as
// gl7tool gives up by default.
inline constexpr std::uint32_t kGiveUpOfferSeconds = 60;

}  // namespace gl7
