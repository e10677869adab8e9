#include "platform/linux/AtSpiCallBudget.h"

#include <atomic>
#include <cstdint>

namespace velkin {
namespace {

std::atomic<std::int64_t> g_queryMicroseconds{0};

} // namespace

AtSpiCallBudget::AtSpiCallBudget(std::chrono::milliseconds total, std::chrono::milliseconds perCall)
    : deadline_(Clock::now() + total), perCall_(perCall) {}

bool AtSpiCallBudget::Open() const {
    return !closed_ && Clock::now() < deadline_;
}

void AtSpiCallBudget::Finish(Clock::time_point start, bool failed) {
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    g_queryMicroseconds.fetch_add(spent.count(), std::memory_order_relaxed);
    // A failure that came quickly is an object that went away (a closed pop-up); one that took
    // (nearly) the whole limit is the program not answering.
    if (failed && Clock::now() - start >= perCall_ * 9 / 10)
        closed_ = true;
}

std::chrono::microseconds AtSpiCallBudget::TotalQueryTime() {
    return std::chrono::microseconds(g_queryMicroseconds.load(std::memory_order_relaxed));
}

} // namespace velkin
