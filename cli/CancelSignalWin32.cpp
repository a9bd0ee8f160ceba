#include <windows.h>

#include <atomic>

#include "cli/CancelSignal.h"

namespace gl7::tools {
namespace {

// The system calls the handler on a thread of its own.
std::atomic<bool> g_cancelRequested{false};

// Windows ends the process when the handler of a closing console returns,
// and after 5 s in any case; until then the run has time to leave the
// device. The process ends sooner when main() returns.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_cancelRequested = true;
            return TRUE;
        case CTRL_CLOSE_EVENT:
            g_cancelRequested = true;
            ::Sleep(kCloseGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void InstallCancelHandlers() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool CancelRequested() {
    return g_cancelRequested;
}

}  // namespace gl7::tools
