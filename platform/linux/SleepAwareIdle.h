#pragma once

#include <cstdint>
#include <functional>

namespace velkin {

// The two clocks the time slept is read from, in milliseconds: one that stops while the
// machine sleeps (CLOCK_MONOTONIC) and one that does not (CLOCK_BOOTTIME). Their difference
// grows by exactly the time slept; on a machine that never slept they agree.
struct SleepClocks {
    std::function<std::int64_t()> awake;
    std::function<std::int64_t()> sinceBoot;

    // This machine's two clocks.
    static SleepClocks Machine();
};

// The X server's idle counter runs on a clock that stops while the machine sleeps, so after a
// night with the lid closed it reports only the minutes since the resume. This adds the time
// slept since the last input, found by reading both clocks at every reading of the counter.
class SleepAwareIdle {
public:
    explicit SleepAwareIdle(SleepClocks clocks = SleepClocks::Machine());

    // The idle time: `serverIdleMs`, the server's idle time, plus the time slept since the last
    // input. When input came between the previous reading and this one, a sleep in the same
    // interval is still counted: the input may have been the key that woke the machine, and a
    // sleep that outlasted the limit must lock at once. Readings more than a minute of awake
    // time apart (nobody was watching, the automatic lock was off) start afresh.
    std::uint64_t Idle(std::uint64_t serverIdleMs);

private:
    static constexpr std::int64_t kStaleGapMs = 60'000;

    SleepClocks m_clocks;
    bool m_sampled = false;
    std::int64_t m_lastAwakeMs = 0;
    std::int64_t m_lastAsleepMs = 0;
    std::uint64_t m_sleptSinceInputMs = 0;
};

} // namespace velkin
