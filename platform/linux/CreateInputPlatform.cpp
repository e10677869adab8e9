// The one place where the program's input backend is chosen: on Linux, the X server's.

#include "platform/InputPlatform.h"
#include "platform/linux/X11InputPlatform.h"

#include <cstdio>

namespace velkin {

std::unique_ptr<InputPlatform> CreateInputPlatform(InputLog log) {
    return std::make_unique<X11InputPlatform>(std::move(log));
}

void WriteInputLog(const std::string& line) {
    std::fprintf(stderr, "velkin: %s\n", line.c_str());
}

} // namespace velkin
