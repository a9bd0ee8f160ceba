#pragma once

namespace gl7::tools {

// The operator's way to stop a write from the console: Ctrl-C, SIGTERM or
// SIGHUP (the terminal closed) on Linux; Ctrl-C, Ctrl-Break or closing the console window on
// Windows. The request is only noted here: the run sees it at its next event dispatch and ends
// through its own clean-up (the device left, the port closed), and gl7tool exits with 3.
void InstallCancelHandlers();
bool CancelRequested();
// How many requests have come: a loop that ends after its writes at the
// first cancels them at the second.
int CancelRequestCount();

}  // namespace gl7::tools
