// Latency from a key press typed by XTest (as by another program) to WM_VK_HOTKEY handled by
// a receiver on the user-interface thread: the X server, the raw event connection watched by
// a socket notifier, the detector, and the queued message, as in the program. The target is a
// median under 20 ms; the median and the 90th percentile are reported.
//
// Needs an X server with XInput 2 and XTest: the one named by DISPLAY, or else a private Xvfb
// that this program starts and stops itself.

#include "app/WorkEvent.h"
#include "app/WorkMessages.h"
#include "capture/HotKeyDetector.h"
#include "config/AppSettings.h"
#include "platform/InputPlatform.h"
#include "tests/support/platform/XvfbServer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace velkin;
using Clock = std::chrono::steady_clock;

// The display named by DISPLAY, or else a private Xvfb on a display no other server uses.
class PrivateXServer {
public:
    PrivateXServer() {
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            return;
        m_server.emplace();
        if (!m_server->Display().empty())
            setenv("DISPLAY", m_server->Display().c_str(), 1);
    }

private:
    std::optional<testing::XvfbServer> m_server;
};

// Stands for the work window: notes when WM_VK_HOTKEY is handled and ends the wait.
class Receiver : public QObject, public HotKeyHost {
public:
    bool handled = false;
    Clock::time_point handledAt;
    QEventLoop* loop = nullptr;

    bool Locked() const override { return false; }
    void PostHotKey(int code, int argument, std::uint64_t window) override {
        QCoreApplication::postEvent(
            this, new WorkEvent(WM_VK_HOTKEY, PackHotKeyParameter(code, argument), static_cast<qint64>(window)));
    }
    bool event(QEvent* e) override {
        if (e->type() != WorkEvent::Type())
            return QObject::event(e);
        handledAt = Clock::now();
        handled = true;
        if (loop)
            loop->quit();
        return true;
    }
};

// Runs the event loop until `done` holds, for at most a second.
template <class Done> bool RunUntil(Done done) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    limit.start(1000);
    poll.start(1);
    if (!done())
        loop.exec();
    return done();
}

void BM_XTestKeyToHotKeyHandled(benchmark::State& state) {
    PrivateXServer server;
    int argc = 1;
    char name[] = "bench_hotkey_latency";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ResetSettings();

    auto input = CreateInputPlatform([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    Receiver receiver;
    HotKeyDetector detector(*input, receiver);
    Display* typist = XOpenDisplay(nullptr); // the other program that types
    if (!input->StartRawInput(&detector) || !typist) {
        state.SkipWithError("no X server with XInput 2 and XTest");
        if (typist)
            XCloseDisplay(typist);
        return;
    }
    QSocketNotifier notifier(input->EventDescriptor(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { input->Dispatch(); });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (input->HasUndeliveredEvents())
            input->Dispatch();
    });
    const KeyCode f2 = XKeysymToKeycode(typist, XK_F2);

    std::vector<double> samplesMs;
    for (auto _ : state) {
        receiver.handled = false;
        QEventLoop loop;
        receiver.loop = &loop;
        const Clock::time_point pressed = Clock::now();
        XTestFakeKeyEvent(typist, f2, True, CurrentTime);
        XFlush(typist);
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        receiver.loop = nullptr;
        if (!receiver.handled) {
            state.SkipWithError("the key press never arrived");
            break;
        }
        const double seconds = std::chrono::duration<double>(receiver.handledAt - pressed).count();
        state.SetIterationTime(seconds);
        samplesMs.push_back(seconds * 1000);
        // Release outside the measurement, and wait until it has come through.
        XTestFakeKeyEvent(typist, f2, False, CurrentTime);
        XFlush(typist);
        RunUntil([&] { return !input->KeyDown(0x71); });
    }
    XCloseDisplay(typist);
    if (!samplesMs.empty()) {
        std::sort(samplesMs.begin(), samplesMs.end());
        state.counters["median_ms"] = samplesMs[samplesMs.size() / 2];
        state.counters["p90_ms"] = samplesMs[samplesMs.size() * 9 / 10];
        state.counters["max_ms"] = samplesMs.back();
    }
}
BENCHMARK(BM_XTestKeyToHotKeyHandled)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
