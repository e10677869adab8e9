// The hot key detector's cost per key event, on the fake desktop so that only the detector is
// measured: a press that matches nothing (the longest path: five single slots, then twenty
// prefix-and-digit combinations), a press that posts, a prefix with a digit, and a release.
// The detector must stay under 5 µs per event and allocate nothing; allocations are counted
// by this program's own operator new and reported per event.

#include "capture/HotKeyDetector.h"
#include "config/AppSettings.h"
#include "tests/support/platform/FakeInputPlatform.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_allocations{0};

} // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace velkin;

class CountingHost : public HotKeyHost {
public:
    long posts = 0;
    bool Locked() const override { return false; }
    void PostHotKey(int, int, std::uint64_t window) override {
        ++posts;
        benchmark::DoNotOptimize(window);
    }
};

// Holds `held` down on the fake desktop, then hands the detector `event` over and over.
void Run(benchmark::State& state, std::initializer_list<std::uint8_t> held, RawInputEvent event) {
    ResetSettings();
    FakeInputPlatform input;
    CountingHost host;
    HotKeyDetector detector(input, host);
    input.SetForegroundWindow(0x4200007);
    for (const std::uint8_t key : held)
        input.PressKey(key);
    const long before = g_allocations.load();
    for (auto _ : state)
        detector.OnRawInput(event);
    const long allocations = g_allocations.load() - before;
    state.counters["allocs_per_event"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["posts_per_event"] =
        benchmark::Counter(static_cast<double>(host.posts), benchmark::Counter::kAvgIterations);
}

void BM_KeyPressMatchingNothing(benchmark::State& state) {
    Run(state, {}, {RawInputEvent::Kind::KeyDown, 'Q', 0});
}
BENCHMARK(BM_KeyPressMatchingNothing);

void BM_KeyPressGrabLink(benchmark::State& state) {
    Run(state, {}, {RawInputEvent::Kind::KeyDown, 0x71, 0});
}
BENCHMARK(BM_KeyPressGrabLink);

void BM_KeyPressPrefixWithLastDigit(benchmark::State& state) {
    Run(state, {vk::kCtrl}, {RawInputEvent::Kind::KeyDown, '9', 0});
}
BENCHMARK(BM_KeyPressPrefixWithLastDigit);

void BM_KeyRelease(benchmark::State& state) {
    Run(state, {}, {RawInputEvent::Kind::KeyUp, 'C', 0});
}
BENCHMARK(BM_KeyRelease);

void BM_MiddleButton(benchmark::State& state) {
    Run(state, {}, {RawInputEvent::Kind::ButtonUp, kMiddleButton, 0});
}
BENCHMARK(BM_MiddleButton);

} // namespace

BENCHMARK_MAIN();
