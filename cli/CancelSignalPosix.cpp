#include <signal.h>

#include <csignal>

#include "cli/CancelSignal.h"

namespace gl7::tools {
namespace {

volatile std::sig_atomic_t g_cancelRequested = 0;

void OnSignal(int) {
    g_cancelRequested = 1;
}

}  // namespace

void InstallCancelHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;  // no SA_RESTART: a waiting read wakes up
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or a dropped SSH session: the device must still be
    // left and the temporary files removed.
    sigaction(SIGHUP, &action, nullptr);
}

bool CancelRequested() {
    return g_cancelRequested != 0;
}

}  // namespace gl7::tools
