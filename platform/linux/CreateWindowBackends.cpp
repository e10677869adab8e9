#include "platform/WindowBackends.h"

#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/X11Windows.h"

namespace velkin {

WindowBackends CreateWindowBackends() {
    WindowBackends backends;
    backends.windows = std::make_unique<X11Windows>();
    backends.accessibility = std::make_unique<AtSpiAccessibility>(*backends.windows);
    return backends;
}

} // namespace velkin
