/*
 * Turns gl7sim's argument list into a SimOptions or into a help, version or usage text.
 * MakeCommandLine binds most options straight to SimOptions fields, and the options given as words
 * to a Words record, checking each value as it is parsed. ApplyWords then turns those checked
 * words into enum and number settings. ParseSimOptions runs the parse, maps CLI11's help, version
 * and error exceptions to an outcome, and rejects the plugging options outside auto mode.
 */
#include "sim/SimOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

#include "gl7version.h"

namespace gl7::sim {

namespace {

// The words an option takes, turned into the model's settings once parsing
// has checked them.
struct Words {
    std::string mode = "auto";
    std::string bus = "E8";
    std::string start = "idle";
    std::string speed = "accept";
    // Empty means --lose-answer was not given, and ApplyWords then leaves both lost-answer
    // settings at their defaults.
    std::string loseAnswer;
    int seed = 1;
};

// A whole decimal number from 1 to `max`.
bool IsNumberUpTo(const std::string& value, int max) {
    // from_chars takes no sign or spaces, and reports a value too large for int as an error, so
    // "+5", " 5", "12abc", "" and "99999999999" all fail. "0" fails the n > 0 test, and "65536"
    // fails when max is 0xFFFF.
    int n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    return error == std::errc() && end == value.data() + value.size() && n > 0 && n <= max;
}

std::string SpeedWord(const std::string& value) {
    // The validators follow CLI11's convention: an empty string accepts the value, and any other
    // text is the error shown to the user.
    const bool ok = value == "accept" || value == "refuse" || IsNumberUpTo(value, 0xFFFF);
    return ok ? "" : "accept, refuse or 1..65535";
}

std::string LoseAnswerWord(const std::string& value) {
    const bool ok = value == "speed" || IsNumberUpTo(value, std::numeric_limits<int>::max());
    return ok ? "" : "speed or a block number from 1";
}

// One bus address, or two on the same bus: E8, E9, E8,E9 (either case).
std::string BusWord(const std::string& value) {
    const auto one = [](const std::string& word) {
        return word.size() == 2 && (word[0] == 'E' || word[0] == 'e') &&
               (word[1] == '8' || word[1] == '9');
    };
    // The two-address form must be exactly five characters with the comma at index 2, so "E8, E9"
    // with a space fails. "E8,E8" passes here, and ApplyWords keeps just one device for it.
    const bool ok = one(value) || (value.size() == 5 && value[2] == ',' &&
                                   one(value.substr(0, 2)) && one(value.substr(3)));
    return ok ? "" : "E8, E9 or E8,E9";
}

// The returned app holds references to `o`, `w` and their fields, so both must outlive the parse;
// ParseSimOptions passes its own result and a local Words.
std::unique_ptr<CLI::App> MakeCommandLine(SimOptions& o, Words& w) {
    auto app = std::make_unique<CLI::App>(
        "gl7sim - plays a GL-7 device (or its controller) on a pseudo-terminal linked as "
        "DIR/COMn",
        "gl7sim");
    app->set_version_flag("--version", "gl7sim " GL7_VERSION, "Print the version and exit");
    // Every millisecond option is limited to 0..1e7 and shown as MS in the help.
    const auto millis = [&](const char* name, double& target, const char* help) {
        app->add_option(name, target, help)->check(CLI::Range(0.0, 1e7))->type_name("MS");
    };

    app->add_option("--link", o.link, "the symlink made to the pseudo-terminal")
        ->required()
        ->type_name("DIR/COMn");
    app->add_option("--mode", w.mode, "controller link or RS-485 bus")
        ->check(CLI::IsMember({"auto", "rs485"}))
        ->capture_default_str();
    app->add_option("--bus", w.bus,
                    "bus address in rs485 mode; E8,E9: two devices on the bus, each with its "
                    "own flash image (the second's is the image file's name with .E9 added)")
        ->check(CLI::Validator(BusWord, "E8|E9|E8,E9", "bus addresses"))
        ->capture_default_str();
    app->add_option("--start", w.start, "controller state at start")
        ->check(CLI::IsMember({"idle", "programming", "silent"}))
        ->capture_default_str();
    app->add_option("--speed", w.speed,
                    "answer to a speed request: the speed asked (accept), the current speed "
                    "(refuse), or N in units of 10 baud")
        ->check(CLI::Validator(SpeedWord, "accept|refuse|N", "speed answer"))
        ->capture_default_str();
    // Only the five speeds that StartLineAt in main can name are accepted; without the option the
    // line starts at kDeviceStartBaud.
    app->add_option("--start-speed", o.startBaud,
                    "the line's speed at start, for hosts that cannot make 10417 baud (Wine)")
        ->check(CLI::IsMember({9600u, 19200u, 38400u, 57600u, 115200u}));
    millis("--frame-gap", o.frameGapMs, "pause between idle/acknowledge frames");
    millis("--write-time", o.writeTimeMs, "flash write time per block");
    // The flag only ever clears pace; nothing on the command line sets it back to true.
    app->add_flag_callback(
        "--no-pace", [&o] { o.pace = false; },
        "answers leave 2 ms after the frame instead of taking the line time of both frames");
    millis("--read-delay", o.readDelayMs, "read the line this late");
    app->add_option("--image", o.imagePath, "flash image file (0xFF where never written)")
        ->type_name("FILE");
    app->add_option("--log", o.logPath, "JSON lines: frames and events, with the host's line speed")
        ->type_name("FILE");
    app->add_flag("--log-stream", o.logStream, "log every idle/acknowledge frame");

    const char* faults = "Faults";
    // Fault counts must be non-negative and are listed under their own help heading; 0 (the
    // default) leaves a fault off.
    const auto fault = [&](const char* name, int& target, const char* help) {
        app->add_option(name, target, help)->check(CLI::NonNegativeNumber)->group(faults);
    };
    fault("--noise", o.noiseBytes, "N random bytes before each frame");
    fault("--drop-every", o.dropEvery, "every Nth frame sent loses a byte");
    fault("--corrupt-every", o.corruptEvery, "every Nth frame sent has a byte changed");
    fault("--wrong-answer", o.wrongAnswerBlock, "the answer to block N is wrong");
    fault("--echo-differs", o.echoDiffersBlock,
          "block N is written and echoed with a data byte changed");
    fault("--silent-after", o.silentAfterBlocks, "stop answering after N blocks");
    fault("--vanish-after", o.vanishAfterBlocks, "close the line and exit after N blocks");
    fault("--exit-after", o.exitAfterBlocks, "exit after N blocks");
    app->add_option("--lose-answer", w.loseAnswer,
                    "the speed answer (the device switches all the same), or the answer to "
                    "block N (the block is written), is lost")
        ->check(CLI::Validator(LoseAnswerWord, "speed|N", "lost answer"))
        ->group(faults);
    app->add_flag("--answer-at-once", o.answerAtOnce,
                  "answers leave the moment a frame is in, often before the host has "
                  "turned to read them")
        ->group(faults);
    // The check keeps the seed non-negative, so the later cast to uint32 keeps its value.
    app->add_option("--seed", w.seed, "seed of the random faults")->check(CLI::NonNegativeNumber);

    const char* plugging = "Devices plugged in and out (controller link)";
    // Given values are limited to 0 and up, so a negative value can only be the -1 default;
    // ParseSimOptions relies on this to tell whether a plugging option was used.
    app->add_option("--unplug-after-write", o.unplugAfterWriteS,
                    "each device is unplugged S seconds after it left programming mode")
        ->check(CLI::Range(0.0, 86400.0))
        ->type_name("S")
        ->group(plugging);
    app->add_option("--unplug-after-blocks", o.unplugAfterBlocks,
                    "the first device is unplugged after answering N blocks (in the middle of "
                    "its write)")
        ->check(CLI::NonNegativeNumber)
        ->group(plugging);
    app->add_option("--replug", o.replugS,
                    "S seconds after an unplug a fresh device is plugged in: idle, its flash "
                    "empty, its image the image file's name with .2, .3, ... added")
        ->check(CLI::Range(0.0, 86400.0))
        ->type_name("S")
        ->group(plugging);
    app->add_option("--devices", o.devices, "devices plugged in, the first included; 0: no end")
        ->check(CLI::NonNegativeNumber)
        ->group(plugging);
    return app;
}

// Runs only after a successful parse, so every word has passed its validator: std::stoi cannot
// throw here, and the bus word is two or five characters.
void ApplyWords(const Words& w, SimOptions& o) {
    o.mode = w.mode == "rs485" ? SimMode::Rs485 : SimMode::Auto;
    // Only the digit is read, so "e9" and "E9" both give 0xE9; any other checked word ends in '8'.
    const auto address = [](char last) -> std::uint8_t { return last == '9' ? 0xE9 : 0xE8; };
    o.busAddress = address(w.bus[1]);
    o.moreBusAddresses.clear();
    // "E9,E8" makes 0xE9 the first device and adds 0xE8, while "E8,E8" adds nothing, because the
    // second address equals the first.
    if (w.bus.size() == 5 && address(w.bus[4]) != o.busAddress) {
        o.moreBusAddresses.push_back(address(w.bus[4]));
    }
    o.start = w.start == "programming" ? StartState::Programming
              : w.start == "silent"    ? StartState::Silent
                                       : StartState::Idle;
    if (w.speed == "accept") {
        o.speedAnswer = SpeedAnswer::Accept;
    } else if (w.speed == "refuse") {
        o.speedAnswer = SpeedAnswer::Refuse;
    } else {
        o.speedAnswer = SpeedAnswer::Value;
        // The word was checked to be in 1..65535, so the cast keeps it: "1042" gives speedValue
        // 1042, which is 10420 baud.
        o.speedValue = static_cast<std::uint16_t>(std::stoi(w.speed));
    }
    if (w.loseAnswer == "speed") {
        o.loseSpeedAnswer = true;
    } else if (!w.loseAnswer.empty()) {
        // For example, "3" makes the answer to the third block the lost one.
        o.loseBlockAnswer = std::stoi(w.loseAnswer);
    }
    o.seed = static_cast<std::uint32_t>(w.seed);
}

}  // namespace

SimCommandLine ParseSimOptions(std::vector<std::string> args) {
    SimCommandLine result;
    Words words;
    auto app = MakeCommandLine(result.options, words);
    // CLI11 takes the arguments last first.
    std::reverse(args.begin(), args.end());
    try {
        app->parse(args);
    } catch (const CLI::CallForHelp&) {
        result.outcome = SimCommandLine::Help;
        result.text = app->help();
        return result;
    } catch (const CLI::CallForVersion& version) {
        // The version shares the Help outcome: it is printed to stdout and the program exits with
        // 0.
        result.outcome = SimCommandLine::Help;
        result.text = std::string(version.what()) + "\n";
        return result;
    } catch (const CLI::ParseError& error) {
        result.outcome = SimCommandLine::BadUsage;
        result.text = "gl7sim: " + std::string(error.what()) + "\n" + app->help();
        return result;
    }
    ApplyWords(words, result.options);
    const SimOptions& o = result.options;
    // The plugging options default to -1 and are range-checked to be 0 or more, so any value of 0
    // or more means the option was given.
    if (o.mode != SimMode::Auto &&
        (o.unplugAfterWriteS >= 0 || o.unplugAfterBlocks >= 0 || o.replugS >= 0)) {
        result.outcome = SimCommandLine::BadUsage;
        result.text =
            "gl7sim: devices are plugged in and out on the controller link only "
            "(--mode auto)\n" +
            app->help();
    }
    return result;
}

}  // namespace gl7::sim
