#include "cli/ConsoleObserver.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "cli/JsonOutput.h"
#include "core/DeviceConstants.h"
#include "core/SilenceHint.h"
#include "serial/PortOpenFailureText.h"

namespace gl7::tools {
namespace {

// "mm:ss", or "--:--" while not known.
std::string MinutesAndSeconds(std::optional<double> seconds) {
    if (!seconds) {
        return "--:--";
    }
    const long whole = std::lround(std::max(*seconds, 0.0));
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

ConsoleObserver::ConsoleObserver(bool json, bool busMode, std::string port, std::uint8_t busAddress)
    : json_(json),
      busMode_(busMode),
      port_(std::move(port)),
      busAddress_(busAddress),
      bar_(::isatty(2) != 0),
      start_(std::chrono::steady_clock::now()) {}

void ConsoleObserver::ClearBar() {
    if (barShown_) {
        std::fputs("\r\033[K", stderr);
        barShown_ = false;
    }
}

double ConsoleObserver::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ConsoleObserver::DrawBar() {
    if (!bar_) {
        return;
    }
    // Short enough for an 80-column terminal: a longer line wraps, and the
    // next draw would no longer overwrite it.
    const int filled = position_ * 20 / 100;
    const std::string resends =
        resends_ > 0 ? "  повторов: " + std::to_string(resends_) : std::string();
    std::fprintf(stderr, "\r\033[K[%.*s%*s] %3d %%  %u/%u  %.0f B/s%s  осталось %s", filled,
                 "####################", 20 - filled, "", position_, estimate_.LastBlock(),
                 estimate_.Blocks(), estimate_.BytesPerSecond().value_or(0.0), resends.c_str(),
                 MinutesAndSeconds(estimate_.SecondsLeft()).c_str());
    std::fflush(stderr);
    barShown_ = true;
}

void ConsoleObserver::Progress(const RunStatus& status) {
    estimate_.Block(status.block, status.blocks, Now());
    position_ = status.percent;
    checkShown_ = false;  // the device spoke
    resends_ = status.resends;
    if (json_) {
        PrintJsonLine(ProgressLine(status, estimate_));
    } else {
        writing_ = true;
        DrawBar();
    }
}

void ConsoleObserver::StatusChanged(const RunStatus& status) {
    if (!status.HostsOwnStep()) {
        checkShown_ = false;  // the device spoke
    }
    if (status.step == RunStep::WritingStarted) {
        estimate_.Start(Now());
    } else if (status.step == RunStep::BlockWritten) {
        Progress(status);
    }
    // Printed when it changes: a start frame repeated while the controller
    // does not answer shows "Включите ЖМ" once.
    const std::string& text = status.text;
    if (text == lastStatus_) {
        return;
    }
    lastStatus_ = text;
    if (json_) {
        PrintJsonLine(StatusLine(status));
    } else {
        ClearBar();
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        if (writing_) {
            DrawBar();  // the bar stays under the status lines while blocks go out
        }
    }
}

void ConsoleObserver::AllBlocksWritten() {
    position_ = 0;
    writing_ = false;
    ClearBar();
}

void ConsoleObserver::BlockWritten(std::uint32_t, int percent) {
    // Shown with the block's step that follows, which carries its numbers.
    position_ = percent;
}

void ConsoleObserver::DeviceSilent(std::uint32_t seconds) {
    if (json_) {
        PrintJsonLine({{"silent", seconds}});
        return;
    }
    // On a terminal, from the third second on, under the status lines: once
    // what to check, then the seconds with where the write stands; a log of
    // the standard output gets no line per second.
    if (bar_ && seconds >= 3) {
        if (!checkShown_) {
            ClearBar();
            std::fprintf(stderr, "%s\n", WhatToCheckText(port_, busMode_, busAddress_).c_str());
            checkShown_ = true;
        }
        const std::string at =
            WaitingAtBlockText(estimate_.LastBlock(), estimate_.Blocks(), position_);
        std::fprintf(stderr, "\r\033[KНет ответа от устройства %u с%s", seconds,
                     at.empty() ? "" : (", " + at).c_str());
        std::fflush(stderr);
        barShown_ = true;
    }
}

void ConsoleObserver::ShowMessage(const std::string& text, const std::string& caption) {
    if (json_) {
        PrintJsonLine({{"message", text}, {"caption", caption}});
    } else {
        ClearBar();
        std::printf("%s: %s\n", caption.c_str(), text.c_str());
    }
    std::fflush(stdout);
}

void ConsoleObserver::Error(const std::string& message) {
    ClearBar();
    PrintFailure(json_, {{"error", message}}, message);
}

void ConsoleObserver::Error(const std::string& message, const PortOpenError& cause) {
    if (cause.cause == PortOpenFailure::None) {
        Error(message);
        return;
    }
    ClearBar();
    if (json_) {
        PrintJsonLine({{"error", message},
                       {"cause", PortOpenFailureName(cause.cause)},
                       {"cause_text", PortOpenFailureText(cause)}});
    } else {
        std::fprintf(stderr, "gl7tool: %s\ngl7tool: %s\n", message.c_str(),
                     PortOpenFailureText(cause).c_str());
    }
}

void ConsoleObserver::Result(const char* result) {
    writing_ = false;
    ClearBar();
    if (json_) {
        PrintJsonLine(ResultLine(result, outcome_, busMode_));
    } else if (outcome_.resends > 0) {
        std::printf("%s (повторов: %u)\n", result, outcome_.resends);
    } else {
        std::printf("%s\n", result);
    }
    std::fflush(stdout);
}

}  // namespace gl7::tools
