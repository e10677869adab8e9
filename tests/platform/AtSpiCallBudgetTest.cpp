#include "platform/linux/AtSpiCallBudget.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

using namespace std::chrono_literals;

TEST(AtSpiCallBudgetTest, QuickFailuresKeepItOpenAndSuccessesToo) {
    AtSpiCallBudget budget(1h, 1h);
    const auto start = AtSpiCallBudget::Clock::now();
    budget.Finish(start, true); // an object that went away
    budget.Finish(start, false);
    EXPECT_TRUE(budget.Open());
}

TEST(AtSpiCallBudgetTest, FailureThatTookTheWholeLimitClosesIt) {
    // With no time allowed per query, every failure took the whole limit.
    AtSpiCallBudget budget(1h, 0ms);
    const auto start = AtSpiCallBudget::Clock::now();
    budget.Finish(start, false);
    EXPECT_TRUE(budget.Open());
    budget.Finish(start, true);
    EXPECT_FALSE(budget.Open());
}

TEST(AtSpiCallBudgetTest, SpentDeadlineClosesIt) {
    const AtSpiCallBudget budget(0ms, 1h);
    EXPECT_FALSE(budget.Open());
}

} // namespace
} // namespace velkin
