#include "sim/SimOptions.h"

#include <charconv>
#include <cstdlib>

namespace gl7::sim {

const char* const kSimUsage =
    "usage: gl7sim --link DIR/COMn [options]\n"
    "  plays a GL-7 device (or its controller) on a pseudo-terminal linked as DIR/COMn\n"
    "  --mode auto|rs485          controller link (default) or RS-485 bus\n"
    "  --bus E8|E9                bus address in rs485 mode (default E8)\n"
    "  --start idle|programming|silent   controller state at start (default idle)\n"
    "  --speed accept|refuse|N    answer to a speed request: the speed asked, the current\n"
    "                             speed, or N (units of 10 baud); default accept\n"
    "  --frame-gap MS             pause between idle/acknowledge frames (default 0)\n"
    "  --write-time MS            flash write time per block (default 0)\n"
    "  --no-pace                  answers leave 2 ms after the frame instead of taking\n"
    "                             the line time of both frames\n"
    "  --read-delay MS            read the line this late\n"
    "  --image FILE               flash image file (0xFF where never written)\n"
    "  --log FILE                 JSON lines: frames and events, with the host's line speed\n"
    "  --log-stream               log every idle/acknowledge frame\n"
    "faults:\n"
    "  --noise N                  N random bytes before each frame\n"
    "  --drop-every N             every Nth frame sent loses a byte\n"
    "  --corrupt-every N          every Nth frame sent has a byte changed\n"
    "  --wrong-answer N           the answer to block N is wrong\n"
    "  --echo-differs N           block N is written and echoed with a data byte changed\n"
    "  --silent-after N           stop answering after N blocks\n"
    "  --vanish-after N           close the line and exit after N blocks\n"
    "  --exit-after N             exit after N blocks\n"
    "  --lose-answer speed|N      the speed answer (the device switches all the same), or\n"
    "                             the answer to block N (the block is written), is lost\n"
    "  --answer-at-once           answers leave the moment a frame is in, before a host\n"
    "                             that purges late after its write has done so\n"
    "  --seed N                   seed of the random faults\n";

namespace {

bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && value >= 0 && value < 1e7;
}

bool ParseCount(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args,
                                          std::string& error) {
    SimOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        const auto count = [&](int& target) {
            const auto v = value();
            if (!v) {
                return false;
            }
            if (!ParseCount(*v, target)) {
                error = arg + ": not a count: " + *v;
                return false;
            }
            return true;
        };
        const auto millis = [&](double& target) {
            const auto v = value();
            if (!v) {
                return false;
            }
            if (!ParseNumber(*v, target)) {
                error = arg + ": not a time in ms: " + *v;
                return false;
            }
            return true;
        };

        bool ok = true;
        if (arg == "--link") {
            const auto v = value();
            ok = v.has_value();
            if (ok) {
                o.link = *v;
            }
        } else if (arg == "--mode") {
            const auto v = value();
            ok = v && (*v == "auto" || *v == "rs485");
            if (ok) {
                o.mode = *v == "auto" ? SimMode::Auto : SimMode::Rs485;
            } else if (v) {
                error = "--mode is auto or rs485";
            }
        } else if (arg == "--bus") {
            const auto v = value();
            ok = v && (*v == "E8" || *v == "E9" || *v == "e8" || *v == "e9");
            if (ok) {
                o.busAddress = (*v)[1] == '8' ? 0xE8 : 0xE9;
            } else if (v) {
                error = "--bus is E8 or E9";
            }
        } else if (arg == "--start") {
            const auto v = value();
            ok = v && (*v == "idle" || *v == "programming" || *v == "silent");
            if (ok) {
                o.start = *v == "idle"          ? StartState::Idle
                          : *v == "programming" ? StartState::Programming
                                                : StartState::Silent;
            } else if (v) {
                error = "--start is idle, programming or silent";
            }
        } else if (arg == "--speed") {
            const auto v = value();
            ok = v.has_value();
            if (ok && *v == "accept") {
                o.speedAnswer = SpeedAnswer::Accept;
            } else if (ok && *v == "refuse") {
                o.speedAnswer = SpeedAnswer::Refuse;
            } else if (ok) {
                int n = 0;
                ok = ParseCount(*v, n) && n > 0 && n <= 0xFFFF;
                o.speedAnswer = SpeedAnswer::Value;
                o.speedValue = static_cast<std::uint16_t>(n);
                if (!ok) {
                    error = "--speed is accept, refuse or 1..65535";
                }
            }
        } else if (arg == "--start-speed") {
            const auto v = value();
            ok = v && (*v == "9600" || *v == "19200" || *v == "38400" || *v == "57600" ||
                       *v == "115200");
            if (ok) {
                o.startBaud = static_cast<std::uint32_t>(std::stoul(*v));
            } else if (v) {
                error = "--start-speed is 9600, 19200, 38400, 57600 or 115200";
            }
        } else if (arg == "--frame-gap") {
            ok = millis(o.frameGapMs);
        } else if (arg == "--write-time") {
            ok = millis(o.writeTimeMs);
        } else if (arg == "--read-delay") {
            ok = millis(o.readDelayMs);
        } else if (arg == "--no-pace") {
            o.pace = false;
        } else if (arg == "--image") {
            const auto v = value();
            ok = v.has_value();
            if (ok) {
                o.imagePath = *v;
            }
        } else if (arg == "--log") {
            const auto v = value();
            ok = v.has_value();
            if (ok) {
                o.logPath = *v;
            }
        } else if (arg == "--log-stream") {
            o.logStream = true;
        } else if (arg == "--noise") {
            ok = count(o.noiseBytes);
        } else if (arg == "--drop-every") {
            ok = count(o.dropEvery);
        } else if (arg == "--corrupt-every") {
            ok = count(o.corruptEvery);
        } else if (arg == "--wrong-answer") {
            ok = count(o.wrongAnswerBlock);
        } else if (arg == "--echo-differs") {
            ok = count(o.echoDiffersBlock);
        } else if (arg == "--silent-after") {
            ok = count(o.silentAfterBlocks);
        } else if (arg == "--vanish-after") {
            ok = count(o.vanishAfterBlocks);
        } else if (arg == "--exit-after") {
            ok = count(o.exitAfterBlocks);
        } else if (arg == "--lose-answer") {
            const auto v = value();
            ok = v.has_value();
            if (ok && *v == "speed") {
                o.loseSpeedAnswer = true;
            } else if (ok) {
                ok = ParseCount(*v, o.loseBlockAnswer) && o.loseBlockAnswer > 0;
                if (!ok) {
                    error = "--lose-answer is speed or a block number from 1";
                }
            }
        } else if (arg == "--answer-at-once") {
            o.answerAtOnce = true;
        } else if (arg == "--seed") {
            int seed = 0;
            ok = count(seed);
            o.seed = static_cast<std::uint32_t>(seed);
        } else {
            error = "unknown option " + arg;
            ok = false;
        }
        if (!ok) {
            if (error.empty()) {
                error = "bad value for " + arg;
            }
            return std::nullopt;
        }
    }
    if (o.link.empty()) {
        error = "--link DIR/COMn is required";
        return std::nullopt;
    }
    return o;
}

}  // namespace gl7::sim
