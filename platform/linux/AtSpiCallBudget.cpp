#include "platform/linux/AtSpiCallBudget.h"

namespace velkin {

AtSpiCallBudget::AtSpiCallBudget(std::chrono::milliseconds total, std::chrono::milliseconds perCall)
    : deadline_(Clock::now() + total), perCall_(perCall) {}

bool AtSpiCallBudget::Open() const {
    return !closed_ && Clock::now() < deadline_;
}

void AtSpiCallBudget::Finish(Clock::time_point start, bool failed) {
    // A failure that came quickly is an object that went away (a closed pop-up); one that took
    // (nearly) the whole limit is the program not answering.
    if (failed && Clock::now() - start >= perCall_ * 9 / 10)
        closed_ = true;
}

} // namespace velkin
