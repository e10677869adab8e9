#include "platform/WindowBackends.h"

#include "platform/DisplayProtocol.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/X11Windows.h"
#include "platform/wayland/AtSpiActiveFrame.h"
#include "platform/wayland/WaylandWindows.h"

namespace velkin {

WindowBackends CreateWindowBackends() {
    WindowBackends backends;
    if (CurrentDisplayProtocol() == DisplayProtocol::Wayland)
        backends.windows = std::make_unique<WaylandWindows>(SwayIpc::FromEnvironment(), ActiveFrameOnBus);
    else
        backends.windows = std::make_unique<X11Windows>();
    backends.accessibility = std::make_unique<AtSpiAccessibility>(*backends.windows);
    return backends;
}

} // namespace velkin
