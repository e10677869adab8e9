/*
 * Carries a termination signal from the handler through a socket pair to a notifier on the event
 * loop, which runs the exit command.
 */
#include "app/ExitOnTermination.h"

#include "app/CVkWorkWnd.h"
#include "app/WorkMessages.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace velkin {
namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
}

void SetHandler(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

} // namespace

ExitOnTermination::ExitOnTermination(CVkWorkWnd& workWindow) {
    // A second watch stops here and stays uninstalled. The sockets are non-blocking so that the
    // read loop below ends once they are empty.
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [&workWindow] {
        char c;
        while (::read(g_pipe[0], &c, 1) > 0) {
        }
        workWindow.OnCommand(ID_EXIT);
    });
    // Comes last, since the handler writes to g_pipe.
    SetHandler(OnSignal);
}

ExitOnTermination::~ExitOnTermination() {
    if (!m_notifier)
        return;
    // Handlers go before the sockets they write to.
    SetHandler(SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace velkin
