#pragma once

#include <optional>

namespace velkin {

// The session's accessibility switch: the IsEnabled property of org.a11y.Status on the
// accessibility bus launcher (org.a11y.Bus at /org/a11y/bus on the session bus). Programs read
// it to decide whether to expose their accessibility trees. Each call waits at most
// `timeoutMs` for the session bus.

// The switch's position; nothing when there is no session bus or no bus launcher.
std::optional<bool> SessionAccessibilityEnabled(int timeoutMs);
// Sets the switch; false when it could not be set.
bool SetSessionAccessibilityEnabled(bool enabled, int timeoutMs);

} // namespace velkin
