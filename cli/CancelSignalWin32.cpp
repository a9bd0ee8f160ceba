#include <windows.h>

#include <atomic>

#include "cli/CancelSignal.h"

namespace gl7::tools {
namespace {

// The system calls the handler on a thread of its own.
std::atomic<int> g_cancelRequested{0};

// Windows ends the process when the handler of a closing console returns,
// and after 5 s in any case; until then the run has time to leave the
// device. The process ends sooner when main() returns.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            ++g_cancelRequested;
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // The console goes away: nothing is to be finished first.
            g_cancelRequested += 2;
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
    return g_cancelRequested.load() != 0;
}

int CancelRequestCount() {
    return g_cancelRequested.load();
}

}  // namespace gl7::tools
