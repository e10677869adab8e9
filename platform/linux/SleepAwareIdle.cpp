#include "platform/linux/SleepAwareIdle.h"

#include <time.h>

namespace velkin {
namespace {

std::int64_t ClockMilliseconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

} // namespace

SleepClocks SleepClocks::Machine() {
    return {[] { return ClockMilliseconds(CLOCK_MONOTONIC); }, [] { return ClockMilliseconds(CLOCK_BOOTTIME); }};
}

SleepAwareIdle::SleepAwareIdle(SleepClocks clocks) : m_clocks(std::move(clocks)) {}

std::uint64_t SleepAwareIdle::Idle(std::uint64_t serverIdleMs) {
    const std::int64_t awakeMs = m_clocks.awake();
    const std::int64_t asleepMs = m_clocks.sinceBoot() - awakeMs;
    const std::int64_t awakeGap = awakeMs - m_lastAwakeMs;
    const std::int64_t slept = asleepMs - m_lastAsleepMs;
    const bool fresh = !m_sampled || awakeGap < 0 || awakeGap > kStaleGapMs || slept < 0;
    m_sampled = true;
    m_lastAwakeMs = awakeMs;
    m_lastAsleepMs = asleepMs;
    if (fresh) {
        m_sleptSinceInputMs = 0;
        return serverIdleMs;
    }
    const bool inputSincePrevious = serverIdleMs < static_cast<std::uint64_t>(awakeGap);
    if (inputSincePrevious)
        m_sleptSinceInputMs = static_cast<std::uint64_t>(slept);
    else
        m_sleptSinceInputMs += static_cast<std::uint64_t>(slept);
    return serverIdleMs + m_sleptSinceInputMs;
}

} // namespace velkin
