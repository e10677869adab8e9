#pragma once

#include <chrono>

namespace velkin {

// The time limits of the work on one window's accessibility tree. Each query of the other
// program has its own limit (the D-Bus reply timeout of libatspi); on top of that the whole
// work has a deadline, and a query that failed only when its own limit ran out shows a program
// that does not answer, after which no further query is made. A frozen program therefore costs
// one query's limit, a very slow one at most the deadline.
class AtSpiCallBudget {
public:
    using Clock = std::chrono::steady_clock;

    AtSpiCallBudget(std::chrono::milliseconds total, std::chrono::milliseconds perCall);

    // Whether another query may be made.
    bool Open() const;
    // Notes the end of a query begun at `start`; `failed` when it brought no answer.
    void Finish(Clock::time_point start, bool failed);

    // The time all queries of the process have taken so far, for measuring what the
    // capture spends waiting on other programs.
    static std::chrono::microseconds TotalQueryTime();

private:
    Clock::time_point deadline_;
    std::chrono::milliseconds perCall_;
    bool closed_ = false;
};

} // namespace velkin
