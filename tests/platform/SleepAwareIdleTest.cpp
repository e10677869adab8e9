// Idle time with the time asleep added: readings of the X server's idle counter and the two
// clocks, as the idle check takes them every two seconds; and the X11 backend on a real server
// with clocks that show a sleep.

#include "platform/linux/SleepAwareIdle.h"
#include "platform/linux/X11InputPlatform.h"
#include "tests/support/platform/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace velkin {
namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;

// Clocks a test sets: the awake clock, and the time slept since boot that the boot clock runs
// ahead of it by.
struct TestClocks {
    std::int64_t awakeMs = 0;
    std::int64_t asleepMs = 0;
    SleepClocks Clocks() {
        return {[this] { return awakeMs; }, [this] { return awakeMs + asleepMs; }};
    }
};

struct Reading {
    std::uint64_t serverIdleMs; // what the server says (its clock stops in sleep)
    std::int64_t awakeMs;       // CLOCK_MONOTONIC
    std::int64_t asleepMs;      // CLOCK_BOOTTIME minus CLOCK_MONOTONIC: time slept since boot
    std::uint64_t expectedIdleMs;
};

struct SleepCase {
    const char* name;
    std::vector<Reading> readings;
};

void PrintTo(const SleepCase& c, std::ostream* out) {
    *out << c.name;
}

class SleepAwareIdleCases : public ::testing::TestWithParam<SleepCase> {};

TEST_P(SleepAwareIdleCases, AddTheTimeSleptSinceTheLastInput) {
    TestClocks clocks;
    SleepAwareIdle idle(clocks.Clocks());
    int n = 0;
    for (const Reading& r : GetParam().readings) {
        clocks.awakeMs = r.awakeMs;
        clocks.asleepMs = r.asleepMs;
        EXPECT_EQ(idle.Idle(r.serverIdleMs), r.expectedIdleMs) << "reading " << n;
        ++n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readings, SleepAwareIdleCases,
    ::testing::Values(
        SleepCase{"no sleep: the server's idle time as it is",
                  {{500, 1000, 0, 500}, {2500, 3000, 0, 2500}, {100, 5000, 0, 100}}},
        SleepCase{"a night asleep without input since: the night counts, and keeps counting",
                  {{10'000, 100'000, 0, 10'000},
                   {12'000, 102'000, 8 * kHour, 12'000 + 8 * kHour},
                   {14'000, 104'000, 8 * kHour, 14'000 + 8 * kHour}}},
        SleepCase{
            "the key that woke the machine: the sleep still counts once, then input resets it",
            {{10'000, 100'000, 0, 10'000}, {300, 102'000, 8 * kHour, 300 + 8 * kHour}, {200, 104'000, 8 * kHour, 200}}},
        SleepCase{"idle before the sleep and the sleep add up",
                  {{2 * kMinute, 200'000, 0, 2 * kMinute},
                   {2 * kMinute + 2000, 202'000, 90'000, 2 * kMinute + 2000 + 90'000},
                   {2 * kMinute + 4000, 204'000, 90'000 + 30'000, 2 * kMinute + 4000 + 120'000}}},
        SleepCase{"readings far apart in awake time (the check was off) start afresh",
                  {{1000, 100'000, 0, 1000},
                   {500, 100'000 + 2 * kMinute, 8 * kHour, 500},
                   {2500, 102'000 + 2 * kMinute, 8 * kHour, 2500}}},
        SleepCase{"clocks that go back start afresh instead of wrapping",
                  {{1000, 100'000, 5000, 1000}, {3000, 102'000, 4000, 3000}, {900, 101'000, 4000, 900}}}));

// The idle time the program reads from the X server counts a sleep: the boot clock runs eight
// hours ahead of the awake clock between two readings, as after a night with the lid closed.
TEST(SleepAwareIdleOnX11, TheBackendsIdleTimeCountsTheNightAsleep) {
    testing::XvfbServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    TestClocks clocks;
    clocks.awakeMs = 100'000;
    X11InputPlatform input(nullptr, clocks.Clocks());
    ASSERT_TRUE(input.CanReadIdleTime());

    const auto before = input.IdleMilliseconds();
    ASSERT_TRUE(before.has_value());
    EXPECT_LT(*before, static_cast<std::uint64_t>(kHour)) << "a fresh server, and no sleep yet";

    clocks.awakeMs += 2000;
    const auto awake = input.IdleMilliseconds();
    ASSERT_TRUE(awake.has_value());
    EXPECT_LT(*awake, static_cast<std::uint64_t>(kHour)) << "two seconds awake add no sleep";

    clocks.awakeMs += 2000;
    clocks.asleepMs += 8 * kHour;
    const auto afterNight = input.IdleMilliseconds();
    ASSERT_TRUE(afterNight.has_value());
    EXPECT_GE(*afterNight, static_cast<std::uint64_t>(8 * kHour));
}

} // namespace
} // namespace velkin
