#pragma once

#include <cstdint>

namespace velkin {

// Whether the idle check locks: the idle time in whole seconds exceeds the idle minutes times
// 60. With 0 minutes the first check after a second without input locks; a negative value
// from a damaged settings record counts as 0.
bool IdleLockDue(std::uint64_t idleMilliseconds, std::int32_t idleMinutes);

} // namespace velkin
