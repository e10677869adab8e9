#include "platform/DisplayProtocol.h"

namespace velkin {
namespace {

DisplayProtocol g_protocol = DisplayProtocol::X11;

} // namespace

DisplayProtocol ChooseDisplayProtocol(const char* waylandDisplay, std::string_view toolkitPlatform) {
    const bool named = waylandDisplay && *waylandDisplay;
    return named && toolkitPlatform == "wayland" ? DisplayProtocol::Wayland : DisplayProtocol::X11;
}

void SetDisplayProtocol(DisplayProtocol protocol) {
    g_protocol = protocol;
}

DisplayProtocol CurrentDisplayProtocol() {
    return g_protocol;
}

} // namespace velkin
