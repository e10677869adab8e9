#pragma once

#include "base/UniqueFd.h"

#include <signal.h>

namespace velkin::server {

// SIGTERM and SIGINT, with which the service manager and a terminal stop a server.
sigset_t StopSignalSet();

// Blocks the stop signals in the calling thread. Called before any thread starts, so that every
// thread inherits the mask: the signals then arrive only where the server waits for them and
// can stop in order, never in the middle of a thread's work.
void BlockStopSignals();

// A descriptor that becomes readable when a stop signal arrives, for a server that waits in
// poll; empty when none can be made. The signals must be blocked first.
UniqueFd OpenStopSignalFd();

// Takes the pending signal from a readable OpenStopSignalFd descriptor and logs that the
// server stops on it.
void TakeStopSignal(int fd);

// Waits until a stop signal arrives and logs that the server stops on it, for a server whose
// main thread has nothing else to do. The signals must be blocked first.
void WaitForStopSignal();

} // namespace velkin::server
