#include "cli/ConsoleObserver.h"

#include <unistd.h>

#include <cstdio>

#include "cli/JsonOutput.h"
#include "core/DeviceConstants.h"
#include "serial/PortOpenFailureText.h"

namespace gl7::tools {

ConsoleObserver::ConsoleObserver(bool json, bool busMode)
    : json_(json),
      busMode_(busMode),
      bar_(::isatty(2) != 0),
      start_(std::chrono::steady_clock::now()) {}

void ConsoleObserver::ClearBar() {
    if (barShown_) {
        std::fputs("\r\033[K", stderr);
        barShown_ = false;
    }
}

void ConsoleObserver::DrawBar() {
    if (!bar_) {
        return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const int filled = position_ * 30 / 100;
    std::fprintf(stderr, "\r\033[K[%.*s%*s] %3d %%  %02d:%02d  %.0f B/s", filled,
                 "##############################", 30 - filled, "", position_,
                 static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60,
                 seconds > 0 ? static_cast<double>(bytesWritten_) / seconds : 0.0);
    std::fflush(stderr);
    barShown_ = true;
}

void ConsoleObserver::StatusChanged(const RunStatus& status) {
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

void ConsoleObserver::BlockWritten(std::uint32_t address, int percent) {
    position_ = percent;
    bytesWritten_ += kBlockSize;
    if (json_) {
        PrintJsonLine({{"progress", position_}, {"address", address}});
    } else {
        writing_ = true;
        DrawBar();
    }
}

void ConsoleObserver::DeviceSilent(std::uint32_t seconds) {
    if (json_) {
        PrintJsonLine({{"silent", seconds}});
        return;
    }
    // On a terminal, from the third second on, under the status lines; a log
    // of the standard output gets no line per second.
    if (bar_ && seconds >= 3) {
        std::fprintf(stderr, "\r\033[KНет ответа от устройства %u с", seconds);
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
        nlohmann::json line = {{"result", result}};
        if (controllerExit_ != ControllerExit::NotApplicable) {
            line["device_left"] = controllerExit_ != ControllerExit::NotConfirmed;
        } else if (busMode_) {
            line["device_left"] = nullptr;
        }
        PrintJsonLine(line);
    } else {
        std::printf("%s\n", result);
    }
    std::fflush(stdout);
}

}  // namespace gl7::tools
