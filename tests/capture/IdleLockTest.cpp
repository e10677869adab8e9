// When the idle check locks.

#include "capture/IdleLock.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

struct IdleCase {
    std::int32_t minutes;
    std::uint64_t idleMs;
    bool locks;
};

class IdleLockCases : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleLockCases, LockOnlyWhenTheWholeSecondsExceedTheLimit) {
    const IdleCase& c = GetParam();
    EXPECT_EQ(IdleLockDue(c.idleMs, c.minutes), c.locks) << c.minutes << " min, " << c.idleMs << " ms";
}

INSTANTIATE_TEST_SUITE_P(Limits, IdleLockCases,
                         ::testing::Values(IdleCase{3, 180'999, false}, // exactly 3 minutes in whole seconds
                                           IdleCase{3, 181'000, true}, IdleCase{3, 0, false},
                                           IdleCase{0, 999, false}, // 0: after one second without input
                                           IdleCase{0, 1'000, true}, IdleCase{-5, 1'000, true},
                                           IdleCase{1, 61'000, true},
                                           // The largest setting does not overflow into a lock.
                                           IdleCase{2'147'483'647, 86'400'000, false},
                                           IdleCase{60, 8 * 3'600'000ull, true}));

} // namespace
} // namespace velkin
