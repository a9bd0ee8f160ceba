#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gl7 {

// A Russian noun in the three forms it takes after a whole number.
struct RussianNoun {
    std::string_view one;   // after 1, 21, 101: "байт", "блок"
    std::string_view few;   // after 2-4, 22-24: "байта", "блока"
    std::string_view many;  // after 0, 5-20, 25-30, 111-114: "байт", "блоков"
};

inline constexpr RussianNoun kBytes{"байт", "байта", "байт"};
inline constexpr RussianNoun kBlocks{"блок", "блока", "блоков"};
inline constexpr RussianNoun kSeconds{"секунда", "секунды", "секунд"};
inline constexpr RussianNoun kDevices{"устройство", "устройства", "устройств"};
inline constexpr RussianNoun kResends{"повтор", "повтора", "повторов"};

// The form `noun` takes after `count`. The last two digits decide: 11 to 14
// take the many form whatever their last digit says.
constexpr std::string_view RussianPlural(std::uint64_t count, const RussianNoun& noun) {
    const std::uint64_t lastTwo = count % 100;
    const std::uint64_t last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14) {
        return noun.many;
    }
    if (last == 1) {
        return noun.one;
    }
    if (last >= 2 && last <= 4) {
        return noun.few;
    }
    return noun.many;
}

// The number and its noun: "110294 байта", "862 блока", "11 блоков".
inline std::string CountText(std::uint64_t count, const RussianNoun& noun) {
    return std::to_string(count) + ' ' + std::string(RussianPlural(count, noun));
}

}  // namespace gl7
