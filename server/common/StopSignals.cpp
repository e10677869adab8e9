/*
 * Lets a server wait for its stop signals instead of being interrupted by them. The set is built
 * in one place, so that blocking, signalfd and sigwait agree on it. After BlockStopSignals a
 * server either polls a descriptor and calls TakeStopSignal, or sits in WaitForStopSignal.
 */
#include "server/common/StopSignals.h"

#include "server/common/Log.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace velkin::server {
namespace {

void LogStopping(int signal) {
    LogLine(std::string("stopping on ") + strsignal(signal));
}

} // namespace

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void BlockStopSignals() {
    const sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

UniqueFd OpenStopSignalFd() {
    const sigset_t set = StopSignalSet();
    return UniqueFd(signalfd(-1, &set, SFD_CLOEXEC));
}

void TakeStopSignal(int fd) {
    signalfd_siginfo info{};
    // Reading consumes the signal; otherwise the descriptor would stay readable.
    [[maybe_unused]] const auto n = ::read(fd, &info, sizeof info);
    LogStopping(static_cast<int>(info.ssi_signo));
}

void WaitForStopSignal() {
    const sigset_t set = StopSignalSet();
    int signal = 0;
    sigwait(&set, &signal);
    LogStopping(signal);
}

} // namespace velkin::server
