#pragma once

#include <cstdint>

namespace velkin {

// The X server's idle counter runs on a clock that stops while the machine sleeps, so after a
// night with the lid closed it reports only the minutes since the resume. This adds the time
// slept since the last input, found by sampling two clocks at every reading: one that stops
// in sleep (CLOCK_MONOTONIC) and one that does not (CLOCK_BOOTTIME); their difference grows
// by exactly the time slept.
class SleepAwareIdle {
public:
    // `serverIdleMs`: the server's idle time; `awakeMs`, `sinceBootMs`: the two clocks now.
    // When input came between the previous reading and this one, a sleep in the same interval
    // is still counted: the input may have been the key that woke the machine, and a sleep
    // that outlasted the limit must lock at once. Readings more than a minute of awake time
    // apart (nobody was watching, the automatic lock was off) start afresh.
    std::uint64_t Idle(std::uint64_t serverIdleMs, std::int64_t awakeMs, std::int64_t sinceBootMs);

    // The two clocks of this machine, in milliseconds.
    static std::int64_t AwakeMilliseconds();
    static std::int64_t SinceBootMilliseconds();

private:
    static constexpr std::int64_t kStaleGapMs = 60'000;

    bool m_sampled = false;
    std::int64_t m_lastAwakeMs = 0;
    std::int64_t m_lastAsleepMs = 0;
    std::uint64_t m_sleptSinceInputMs = 0;
};

} // namespace velkin
