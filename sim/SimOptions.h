#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gl7::sim {

enum class SimMode { Auto, Rs485 };
enum class StartState { Idle, Programming, Silent };
enum class SpeedAnswer { Accept, Refuse, Value };

// The device's line speed when it starts and after it leaves programming mode.
inline constexpr std::uint32_t kDeviceStartBaud = 10417;

// Everything gl7sim can be told on its command line.
struct SimOptions {
    std::string link;  // DIR/COMn: the symlink made to the pty
    SimMode mode = SimMode::Auto;
    std::uint8_t busAddress = 0xE8;
    // Further devices on the same bus (--bus E8,E9), each with a flash of
    // its own: its image is the image file's name with ".<address>" added
    // (".E9").
    std::vector<std::uint8_t> moreBusAddresses;
    StartState start = StartState::Idle;
    SpeedAnswer speedAnswer = SpeedAnswer::Accept;
    std::uint16_t speedValue = 0;  // with SpeedAnswer::Value, in units of 10 baud
    double frameGapMs = 0;         // pause between two idle/acknowledge frames
    double writeTimeMs = 0;        // flash write time per block
    bool pace = true;              // answers leave at the device's line rate
    double readDelayMs = 0;        // reads the line this late
    // The line's and the device's speed at start and after leaving
    // programming mode. Only tests change it: Wine cannot make 10417 baud.
    std::uint32_t startBaud = kDeviceStartBaud;
    std::string imagePath;   // the flash image file
    std::string logPath;     // JSON lines
    bool logStream = false;  // log every idle/acknowledge frame, not just changes
    // Faults.
    int noiseBytes = 0;          // random bytes (never a sync or bus address) before each frame
    int dropEvery = 0;           // every Nth frame sent loses one byte
    int corruptEvery = 0;        // every Nth frame sent has one byte changed
    int wrongAnswerBlock = 0;    // the answer to block N is wrong (1-based)
    int echoDiffersBlock = 0;    // block N is written and echoed with one data byte changed
    int silentAfterBlocks = -1;  // goes silent after answering N blocks
    int vanishAfterBlocks = -1;  // closes the line and exits after N blocks
    int exitAfterBlocks = -1;    // exits cleanly after N blocks
    // Answers the host never sees (lost on the line): the device acts on the
    // frame all the same.
    bool loseSpeedAnswer = false;  // switches speed without a word
    int loseBlockAnswer = 0;       // writes block N (1-based) but its answer is lost
    // Answers leave the moment the frame is in: no turnaround, no line time,
    // so they are in before the host has turned to read them.
    bool answerAtOnce = false;
    std::uint32_t seed = 1;
    // Devices plugged in and out of the controller link, one after another
    // (a production line). Unplugged, the line is silent; a device plugged
    // in is idle at the start speed with a flash of its own, whose image is
    // the image file's name with ".2", ".3", ... added.
    double unplugAfterWriteS = -1;  // unplugged this long after leaving programming mode
    int unplugAfterBlocks = -1;     // the first device is unplugged after answering N blocks
    double replugS = -1;            // a fresh device is plugged in this long after an unplug
    int devices = 0;                // devices to plug in all; 0: no end
};

// What gl7sim's command line asks for: a run with these options, the help or
// the version (printed to stdout, exit 0), or bad usage (the reason and the
// help on stderr, exit 64).
struct SimCommandLine {
    enum Outcome { Run, Help, BadUsage } outcome = Run;
    SimOptions options;
    std::string text;  // the help, or the reason and the help
};

// Reads the arguments after the program name.
SimCommandLine ParseSimOptions(std::vector<std::string> args);

}  // namespace gl7::sim
