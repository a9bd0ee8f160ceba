#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/SharedState.h"
#include "core/StartupChoices.h"
#include "serial/PosixSerial.h"
#include "programming/ProgrammingRuns.h"
#include "sound/CheckSoundFile.h"
#include "cli/Json.h"
#include "cli/Commands.h"
#include "cli/ConsoleObserver.h"
#include "cli/ExitCodes.h"

namespace gl7::tools {
namespace {

constexpr const char* kWriteUsage =
    "usage: gl7tool write [--json] --port PORT [--mode auto|rs485] [--chip 1-4] [--bus E8|E9]\n"
    "                     [--speed BAUD] [--yes] FILE\n"
    "  PORT is COMn or a device path; BAUD one of 10417 14400 19200 38400 62500 125000\n"
    "  250000 500000. Defaults: --mode auto --chip 1 --bus E8 --speed 10417.\n";

constexpr int kSpeeds[] = {10417, 14400, 19200, 38400, 62500, 125000, 250000, 500000};

struct WriteArgs {
    bool json = false;
    std::string port;
    bool busMode = false;
    int chip = 1;
    int busIndex = 0;
    int speed = kStartBaud;
    bool yes = false;
    std::optional<std::string> file;
};

std::optional<WriteArgs> ParseWriteArgs(const std::vector<std::string>& args, std::string& error) {
    WriteArgs w;
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
            if (w.file) {
                error = "one sound file only";
                return std::nullopt;
            }
            w.file = a;
        } else if (a == "--") {
            optionsDone = true;
        } else if (a == "--json") {
            w.json = true;
        } else if (a == "--yes") {
            w.yes = true;
        } else if (a == "--port") {
            const auto v = value();
            if (!v || v->empty()) {
                return std::nullopt;
            }
            w.port = *v;
        } else if (a == "--mode") {
            const auto v = value();
            if (!v || (*v != "auto" && *v != "rs485")) {
                error = "--mode is auto or rs485";
                return std::nullopt;
            }
            w.busMode = *v == "rs485";
        } else if (a == "--chip") {
            const auto v = value();
            if (!v || v->size() != 1 || (*v)[0] < '1' || (*v)[0] > '4') {
                error = "--chip is 1, 2, 3 or 4";
                return std::nullopt;
            }
            w.chip = (*v)[0] - '0';
        } else if (a == "--bus") {
            const auto v = value();
            if (!v || (*v != "E8" && *v != "E9" && *v != "e8" && *v != "e9")) {
                error = "--bus is E8 or E9";
                return std::nullopt;
            }
            w.busIndex = (*v)[1] == '8' ? 0 : 1;
        } else if (a == "--speed") {
            const auto v = value();
            bool found = false;
            for (int s : kSpeeds) {
                found = found || (v && *v == std::to_string(s));
                if (v && *v == std::to_string(s)) {
                    w.speed = s;
                }
            }
            if (!found) {
                error = "--speed is one of 10417 14400 19200 38400 62500 125000 250000 500000";
                return std::nullopt;
            }
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    if (w.port.empty()) {
        error = "--port is required";
        return std::nullopt;
    }
    return w;
}

void OnSignal(int) { g_cancelRequested = 1; }

// Prints a notice box of the main window as the console shows it.
int Notice(bool json, const std::string& caption, const std::string& text, const char* refusal) {
    if (json) {
        JsonObject o;
        o.Add("accepted", false);
        if (refusal != nullptr) {
            o.Add("refusal", refusal);
        }
        std::printf("%s\n", o.Add("caption", caption).Add("text", text).Str().c_str());
    } else {
        std::string plain;
        for (char c : text) {
            if (c != '\r') {
                plain += c;
            }
        }
        std::printf("%s\n%s\n", caption.c_str(), plain.c_str());
    }
    return kExitRefused;
}

// The length question: on a terminal the operator answers; otherwise --yes
// answers it, and without --yes the answer is no.
bool ConfirmLength(const WriteArgs& w, const std::string& question) {
    if (w.yes) {
        return true;
    }
    if (!::isatty(0)) {
        return false;
    }
    std::fprintf(stderr, "%s\nЗаписать? [д/н] ", question.c_str());
    std::string answer;
    if (!std::getline(std::cin, answer) || g_cancelRequested) {
        return false;
    }
    return answer == "д" || answer == "да" || answer == "Д" || answer == "Да" || answer == "y" ||
           answer == "yes" || answer == "Y";
}

}  // namespace

int RunWriteCommand(const std::vector<std::string>& args) {
    std::string error;
    const auto parsed = ParseWriteArgs(args, error);
    if (!parsed) {
        std::fprintf(stderr, "gl7tool write: %s\n%s", error.empty() ? "bad usage" : error.c_str(), kWriteUsage);
        return kExitUsage;
    }
    const WriteArgs& w = *parsed;

    struct sigaction action {};
    action.sa_handler = OnSignal;  // no SA_RESTART: a waiting read wakes up
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    SharedState state;
    ApplyStartDefaults(state);
    ChooseChip(state, w.chip);
    ChooseBusAddress(state, w.busIndex);

    // Choosing the file, as the main window does.
    if (w.file) {
        try {
            const SoundCheckResult check = CheckSoundFile(state, *w.file);
            if (!check.Accepted()) {
                return Notice(w.json, std::string(kRefusalCaption), std::string(RefusalText(*check.Refusal)),
                              std::string(RefusalName(*check.Refusal)).c_str());
            }
        } catch (const InputOutputError& e) {
            ConsoleObserver(state, w.json).Error(e.what());
            return kExitError;
        }
    }
    // The write command's own checks.
    if (state.SoundFileName.empty()) {
        return Notice(w.json, "Не выбран файл", "Звуковой файл не выбран или выбран неправильно.", nullptr);
    }
    if (state.TotalLength > state.Capacity) {
        const std::string question = "Длина звукового файла (" + std::to_string(state.TotalLength) +
                                     ") превышает допустимую (" + std::to_string(state.Capacity) +
                                     ") и не войдет в микросхемы.";
        if (!ConfirmLength(w, question)) {
            if (g_cancelRequested) {
                return kExitCancelled;
            }
            return Notice(w.json, "Программа записи речевых сообщений", question, nullptr);
        }
    }
    state.BusMode = w.busMode;
    state.WriteMode = true;
    // The programmer dialog's opening.
    state.RetryLimit = 10;
    state.PortBaud = kStartBaud;
    state.CurrentAddress = state.StartAddress;
    state.RequestedBaud = w.speed;

    PosixSerial serial;
    ConsoleObserver feedback(state, w.json);
    ProgrammingRuns runs(state, serial, feedback);
    try {
        runs.StartRun(w.port);
    } catch (const std::exception& e) {
        runs.Ports().CloseCommPort();
        feedback.Error(e.what());
        feedback.Result("error");
        return kExitError;
    }
    // The dialog's closing: the port is closed again; a cleared Busy means
    // the operator cancelled.
    runs.Ports().CloseCommPort();
    if (!state.Busy || g_cancelRequested) {
        feedback.Result("cancelled");
        return kExitCancelled;
    }
    feedback.Result("done");
    return kExitDone;
}

}  // namespace gl7::tools
