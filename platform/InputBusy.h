#pragma once

namespace velkin {

// The process-wide busy flag: up while the program itself sends key strokes or clicks, so
// that the raw input those cause is not taken for the user's. Used on the user-interface
// thread only.
bool InputBusy();

// Raises the busy flag for its lifetime; scopes may nest.
class InputBusyScope {
public:
    InputBusyScope();
    ~InputBusyScope();
    InputBusyScope(const InputBusyScope&) = delete;
    InputBusyScope& operator=(const InputBusyScope&) = delete;
};

} // namespace velkin
