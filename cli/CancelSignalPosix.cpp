#include <signal.h>

#include <csignal>
#include <initializer_list>

#include "cli/CancelSignal.h"

namespace gl7::tools {
namespace {

volatile std::sig_atomic_t g_cancelRequested = 0;

void OnSignal(int signal) {
    // Only the handler writes it, and it runs with the others blocked. A
    // closed terminal leaves nobody to finish the writes for: it counts twice.
    g_cancelRequested = g_cancelRequested + (signal == SIGHUP ? 2 : 1);
}

}  // namespace

void InstallCancelHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;  // no SA_RESTART: a waiting read wakes up
    sigemptyset(&action.sa_mask);
    for (const int blocked : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, blocked);
    }
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or a dropped SSH session: the device must still be
    // left and the temporary files removed.
    sigaction(SIGHUP, &action, nullptr);
}

bool CancelRequested() {
    return g_cancelRequested != 0;
}

int CancelRequestCount() {
    return g_cancelRequested;
}

}  // namespace gl7::tools
