/*
 * Registers the write subcommand and runs it. RunWrite first refuses misuse of --each-device, then
 * checks the chosen file as the main window does and asks the length question when one is needed.
 * It then hands the shared state to one of three writers: the production loop, the several-devices
 * writer for more than one port or bus, or a single watched write reported through
 * ConsoleObserver. Each path returns an exit code. With --convert, the file is converted first and
 * the write runs on the converted copy.
 */
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/CancelSignal.h"
#include "cli/CheckOutput.h"
#include "cli/Commands.h"
#ifdef GL7_HAVE_CONVERT
#include "cli/ConvertedFile.h"
#endif
#include "cli/ConsoleObserver.h"
#include "cli/EachDevice.h"
#include "cli/ExitCodes.h"
#include "cli/JsonOutput.h"
#include "cli/SeveralDevices.h"
#include "cli/WatchedWrite.h"
#include "core/Errors.h"
#include "core/FlashFit.h"
#include "core/SharedState.h"
#include "core/StartupChoices.h"
#include "core/WriteChecks.h"
#include "programming/WriteSession.h"
#include "sound/CheckSoundFile.h"

namespace gl7::tools {
namespace {

struct WriteArgs {
    bool json = false;
    std::vector<std::string> ports;  // several: every port at once
    std::string mode = "auto";
    int chip = 1;
    std::vector<std::string> buses = {"E8"};  // several: each in turn on every port
    int speed = kStartBaud;
    bool yes = false;
    std::uint32_t timeout = 60;  // seconds without a confirmation; 0: no limit
    std::optional<std::string> file;
    bool eachDevice = false;                   // the production loop
    bool convert = false;                      // convert FILE first
    std::optional<std::string> keepConverted;  // and keep the converted file here
};

// The length question: on a terminal the operator answers; otherwise --yes
// answers it, and without --yes the answer is no. The question comes with
// what fits, and the answer is printed, so a log of the run shows both.
bool ConfirmLength(const WriteArgs& w, const std::string& question, const std::string& fit) {
    // --yes answers outright. The operator is asked only when stdin is a terminal and the output
    // is not JSON. A failed read or a Ctrl-C during the prompt counts as no, and only the listed
    // Russian or English yes words count as yes.
    bool yes = w.yes;
    if (!yes && ::isatty(0) && !w.json) {
        std::fprintf(stderr, "%s\n%s\nЗаписать? [д/н] ", question.c_str(), fit.c_str());
        std::string answer;
        yes = std::getline(std::cin, answer) && !CancelRequested() &&
              (answer == "д" || answer == "да" || answer == "Д" || answer == "Да" ||
               answer == "y" || answer == "yes" || answer == "Y");
    }
    // JSON always logs the question, the fit and the answer in one line; text output prints only a
    // yes here.
    if (w.json) {
        PrintJsonLine({{"question", question}, {"fit", fit}, {"answer", yes ? "yes" : "no"}});
    } else if (yes) {
        // A "no" is followed by the question as a notice; a "yes" says what it agreed to.
        std::printf("%s\n%s\nОтвет: да\n", question.c_str(), fit.c_str());
        std::fflush(stdout);
    }
    return yes;
}

// Anything but E8 or e8 maps to 1; the option check limits input to E8, E9, e8 and e9.
int BusIndex(const std::string& bus) {
    return bus == "E8" || bus == "e8" ? 0 : 1;
}

// What --each-device cannot do, before anything is read or written; empty
// when it can.
std::string EachDeviceRefusal(const WriteArgs& w) {
    if (w.mode != "auto") {
        return "--each-device writes in autonomous mode only: a device is told plugged in by "
               "its controller's idle frames, which the RS-485 bus does not send";
    }
    // Each port is compared with those before it, so the second occurrence of a name is the one
    // reported.
    for (std::size_t i = 0; i < w.ports.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (w.ports[i] == w.ports[j]) {
                return "--each-device: port " + w.ports[i] + " is given twice";
            }
        }
    }
    return {};
}

int RunWrite(const WriteArgs& w) {
    if (w.eachDevice) {
        if (const std::string refusal = EachDeviceRefusal(w); !refusal.empty()) {
            std::fprintf(stderr, "gl7tool: %s\n", refusal.c_str());
            return kExitUsage;
        }
    }
    // Installed before the file check, so a Ctrl-C while checking or at the length prompt is seen
    // by CancelRequested.
    InstallCancelHandlers();

    SharedState state;
    ApplyStartDefaults(state);
    ChooseChip(state, w.chip);
    // Only the first --bus sets the state's address; further buses matter only to the
    // several-devices writer.
    ChooseBusAddress(state, BusIndex(w.buses.front()));

    // Choosing the file, as the main window does.
    if (w.file) {
        try {
            const std::optional<SoundCheckResult> checked = CheckChosenFile(state, *w.file);
            // No result from the check is treated as a cancel.
            if (!checked) {
                return kExitCancelled;
            }
            const SoundCheckResult& check = *checked;
            if (!check.Accepted()) {
                return Notice(w.json, kRefusalCaption, RefusalText(*check.Refusal),
                              RefusalName(*check.Refusal));
            }
        } catch (const InputOutputError& e) {
            PrintFailure(w.json, {{"error", e.what()}}, e.what());
            return kExitError;
        }
    }
    // The write command's own checks.
    if (state.SoundFileName.empty()) {
        return Notice(w.json, kNoFileCaption, kNoFileText);
    }
    if (WriteSession::NeedsLengthAnswer(state)) {
        const std::string question = LengthQuestion(state);
        const std::string fit = FlashFitText(
            FitInFlash(state.TotalLength, state.DataSize, state.SampleRate, state.StartAddress),
            state.StartAddress);
        if (!ConfirmLength(w, question, fit)) {
            // On a no, a Ctrl-C during the prompt gives the cancel code. Otherwise the refusal is
            // a notice, carrying only the question in JSON since ConfirmLength already printed the
            // fit.
            if (CancelRequested()) {
                return kExitCancelled;
            }
            // Without JSON the notice carries what fits; JSON told it above.
            return Notice(w.json, kProgramCaption, w.json ? question : question + "\r\n" + fit);
        }
    }
    state.BusMode = w.mode == "rs485";
    state.RequestedBaud = w.speed;
    // --each-device takes precedence over several ports; its history path stays empty here.
    if (w.eachDevice) {
        return WriteEachDevice(
            state,
            EachDevice{.ports = w.ports, .json = w.json, .timeout = w.timeout, .historyPath = {}});
    }
    // Two --bus values with one port also take this path. The bus list is filled only in RS-485
    // mode, with E8 mapped to kBusAddressN1 and the rest to kBusAddressN2.
    if (w.ports.size() > 1 || w.buses.size() > 1) {
        SeveralDevices devices{.ports = w.ports, .buses = {}, .json = w.json, .timeout = w.timeout};
        if (state.BusMode) {
            for (const std::string& bus : w.buses) {
                devices.buses.push_back(BusIndex(bus) == 0 ? kBusAddressN1 : kBusAddressN2);
            }
        }
        return WriteSeveralDevices(state, devices);
    }
    // ports is not empty here, because --port is required.
    const std::string& port = w.ports.front();

    ConsoleObserver observer(w.json, state.BusMode, port, state.BusAddress);
    const WriteEnd end = WriteWatched(state, observer, w.timeout, port);
    // A timeout message replaces the outcome's error. An Error without a timeout reports the
    // outcome's error together with its port-opening failure.
    if (end.timedOut) {
        observer.Error(*end.timedOut);
    } else if (end.result == RunResult::Error) {
        observer.Error(end.outcome.error, end.outcome.portOpenError);
    }
    observer.Result(RunResultName(end.result));
    // Done and CutShort both map to kExitDone. The WriteEnd result is used, so a late Ctrl-C
    // reported as Cancelled gives kExitCancelled.
    return end.result == RunResult::Error       ? kExitError
           : end.result == RunResult::Cancelled ? kExitCancelled
                                                : kExitDone;
}

}  // namespace

void AddWriteCommand(CLI::App& app, int& exitCode) {
    auto* command = app.add_subcommand("write", "write the sound file into the device");
    // The arguments live in a shared_ptr captured by the callback, so they outlive this function
    // until CLI11 runs the callback after parsing.
    auto w = std::make_shared<WriteArgs>();
    command->add_flag("--json", w->json, "print one JSON object per line");
    // allow_extra_args(false) makes each --port take one value, so several ports need the option
    // repeated; the validator rejects an empty value.
    command
        ->add_option("--port", w->ports,
                     "COMn or a device path; given more than once, every port is written at once")
        ->required()
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](const std::string& value) { return value.empty() ? "--port is empty" : ""; }, "PORT",
            "non-empty"));
    command->add_option("--mode", w->mode, "auto (through the controller) or rs485 (on the bus)")
        ->check(CLI::IsMember({"auto", "rs485"}))
        ->capture_default_str();
    command->add_option("--chip", w->chip, "the chip the message starts at")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    command
        ->add_option("--bus", w->buses,
                     "the device's bus address in rs485 mode; given twice, both addresses are "
                     "written in turn on each port")
        ->allow_extra_args(false)
        ->check(CLI::IsMember({"E8", "E9", "e8", "e9"}))
        ->capture_default_str();
    command->add_option("--speed", w->speed, "the line speed for the blocks (autonomous mode)")
        ->check(CLI::IsMember(std::vector<int>(kLineSpeeds.begin(), kLineSpeeds.end())))
        ->capture_default_str();
    command->add_flag("--yes", w->yes, "answer yes to the length question");
    command->add_flag("--each-device", w->eachDevice,
                      "the production loop (autonomous mode): write every device plugged in at "
                      "the ports, one after another, until Ctrl-C (a second Ctrl-C cancels the "
                      "writes in progress)");
    // Zero to 86400 seconds, so at most one day; 0 turns the watch off.
    command
        ->add_option("--timeout", w->timeout,
                     "seconds without an answer of the device before the write is given up "
                     "(exit 2); 0: wait as long as it takes")
        ->check(CLI::Range(0u, 86400u))
        ->capture_default_str();
    command->add_option("FILE", w->file, "the sound file");
#ifdef GL7_HAVE_CONVERT
    auto* convert = command->add_flag(
        "--convert", w->convert,
        "convert FILE first (any recording `gl7tool convert` reads), for the chosen chip");
    command->add_option("--keep-converted", w->keepConverted, "keep the converted file at PATH")
        ->needs(convert);
    // Without --convert or FILE the write runs as given. Otherwise any code from Make other than
    // kExitDone is returned without writing. On success, a copy of the arguments points FILE at
    // the converted path, and converted stays alive across that write.
    command->callback([&exitCode, w] {
        if (!w->convert || !w->file) {
            exitCode = RunWrite(*w);
            return;
        }
        ConvertedFile converted(w->keepConverted);
        exitCode = converted.Make(*w->file, w->chip, w->json);
        if (exitCode == kExitDone) {
            WriteArgs written = *w;
            written.file = converted.Path();
            exitCode = RunWrite(written);
        }
    });
#else
    command->callback([&exitCode, w] { exitCode = RunWrite(*w); });
#endif
}

}  // namespace gl7::tools
