/*
 * Reads and builds the blank-separated key=value line settings text. BuildCommDcb splits each word
 * at its first '=' and passes the pair to ApplyPair, which writes into a working copy; only when
 * every word is understood and at least one was given does the copy replace the caller's settings.
 * BuildDcbText makes the text PortAccess feeds back into BuildCommDcb.
 */
#include "serial/CommSettings.h"

#include <charconv>
#include <sstream>

namespace gl7 {
namespace {

bool ParseWhole(const std::string& text, std::uint32_t& value) {
    if (text.empty()) {
        return false;
    }
    // The whole text must be digits that from_chars consumes: "12a", " 12" or "+5" fail, and
    // "4294967296" fails as out of range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ApplyPair(const std::string& key, const std::string& value, SerialControlBlock& s) {
    if (key == "baud") {
        std::uint32_t baud = 0;
        // A zero speed is refused, so "baud=0" rejects the whole text.
        if (!ParseWhole(value, baud) || baud == 0) {
            return false;
        }
        s.BaudRate = baud;
    } else if (key == "parity") {
        if (value.size() != 1) {
            return false;
        }
        switch (value[0]) {
            case 'n':
            case 'N':
                s.ParityMode = Parity::None;
                break;
            case 'e':
            case 'E':
                s.ParityMode = Parity::Even;
                break;
            case 'o':
            case 'O':
                s.ParityMode = Parity::Odd;
                break;
            case 'm':
            case 'M':
                s.ParityMode = Parity::Mark;
                break;
            case 's':
            case 'S':
                s.ParityMode = Parity::Space;
                break;
            default:
                return false;
        }
    } else if (key == "data") {
        std::uint32_t bits = 0;
        // "data=9" or "data=4" are refused; the check runs before the narrowing cast to a byte.
        if (!ParseWhole(value, bits) || bits < 5 || bits > 8) {
            return false;
        }
        s.ByteSize = static_cast<std::uint8_t>(bits);
    } else if (key == "stop") {
        // Exact text only: "1.0" or "one" are refused.
        if (value == "1") {
            s.StopBitsMode = StopBits::One;
        } else if (value == "1.5") {
            s.StopBitsMode = StopBits::OnePointFive;
        } else if (value == "2") {
            s.StopBitsMode = StopBits::Two;
        } else {
            return false;
        }
    } else if (key == "octs") {
        // Lower case only here, unlike parity: "octs=ON" is refused.
        if (value == "on") {
            s.OutxCtsFlow = true;
        } else if (value == "off") {
            s.OutxCtsFlow = false;
        } else {
            return false;
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::string BuildDcbText(std::int32_t baud) {
    return "baud=" + std::to_string(baud) + " parity=n data=8 stop=1 " + "octs=off";
}

bool BuildCommDcb(const std::string& text, SerialControlBlock& settings) {
    SerialControlBlock changed = settings;
    std::istringstream words(text);
    std::string word;
    bool any = false;
    while (words >> word) {
        // Splitting at the first '=' makes "baud=9600=1" give the value "9600=1", which ParseWhole
        // refuses. A repeated key is applied again, so "baud=9600 baud=19200" ends at 19200.
        const auto equals = word.find('=');
        if (equals == std::string::npos ||
            !ApplyPair(word.substr(0, equals), word.substr(equals + 1), changed)) {
            return false;
        }
        any = true;
    }
    // An empty or all-blank text names nothing and is refused.
    if (!any) {
        return false;
    }
    settings = changed;
    return true;
}

}  // namespace gl7
