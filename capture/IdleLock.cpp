/*
 * Decides in whole seconds: with 3 minutes, 180999 ms is not yet due, 181000 is.
 */
#include "capture/IdleLock.h"

namespace velkin {

bool IdleLockDue(std::uint64_t idleMilliseconds, std::int32_t idleMinutes) {
    const std::uint64_t limitSeconds = idleMinutes > 0 ? static_cast<std::uint64_t>(idleMinutes) * 60 : 0;
    return idleMilliseconds / 1000 > limitSeconds;
}

} // namespace velkin
