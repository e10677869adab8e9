// The one place where the program's input backend is chosen: the Wayland compositor's when
// the program runs as a Wayland client, else the X server's.

#include "platform/DisplayProtocol.h"
#include "platform/InputPlatform.h"
#include "platform/linux/X11InputPlatform.h"
#include "platform/wayland/WaylandInputPlatform.h"

#include <cstdio>

namespace velkin {

std::unique_ptr<InputPlatform> CreateInputPlatform(InputLog log) {
    if (CurrentDisplayProtocol() == DisplayProtocol::Wayland)
        return std::make_unique<WaylandInputPlatform>(std::move(log));
    return std::make_unique<X11InputPlatform>(std::move(log));
}

void WriteInputLog(const std::string& line) {
    std::fprintf(stderr, "velkin: %s\n", line.c_str());
}

} // namespace velkin
