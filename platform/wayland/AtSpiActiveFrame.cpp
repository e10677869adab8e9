#include "platform/wayland/AtSpiActiveFrame.h"

#include "platform/linux/AtSpiGlib.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <cstdlib>

namespace velkin {
namespace {

constexpr int kCallLimitMs = 800;
// The desktop lists applications, an application its windows: a few dozen at most.
constexpr int kMostChildren = 256;

using Accessible = GObjectPtr<AtspiAccessible>;

bool Ready() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        return false;
    const int status = atspi_init();
    if (status == 0)
        atspi_set_timeout(kCallLimitMs, kCallLimitMs);
    return status == 0 || status == 1;
}

Accessible Child(AtspiAccessible* parent, int index) {
    GError* error = nullptr;
    Accessible child(atspi_accessible_get_child_at_index(parent, index, &error));
    const GErrorPtr owned(error);
    return owned ? Accessible() : std::move(child);
}

int ChildCount(AtspiAccessible* parent) {
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(parent, &error);
    const GErrorPtr owned(error);
    return owned ? 0 : std::min(count, kMostChildren);
}

bool IsActiveFrame(AtspiAccessible* object) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    const GErrorPtr owned(error);
    if (owned || (role != ATSPI_ROLE_FRAME && role != ATSPI_ROLE_WINDOW && role != ATSPI_ROLE_DIALOG))
        return false;
    const GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE);
}

} // namespace

std::optional<ActiveFrame> ActiveFrameOnBus() {
    if (!Ready())
        return std::nullopt;
    const Accessible desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    std::optional<ActiveFrame> found;
    const int applications = ChildCount(desktop.get());
    for (int a = 0; a < applications; ++a) {
        const Accessible application = Child(desktop.get(), a);
        if (!application)
            continue;
        const int frames = ChildCount(application.get());
        for (int f = 0; f < frames; ++f) {
            const Accessible frame = Child(application.get(), f);
            if (!frame || !IsActiveFrame(frame.get()))
                continue;
            if (found)
                return std::nullopt;
            GError* error = nullptr;
            const guint pid = atspi_accessible_get_process_id(application.get(), &error);
            const GErrorPtr pidError(error);
            error = nullptr;
            const std::string name = TakeString(atspi_accessible_get_name(frame.get(), &error));
            const GErrorPtr nameError(error);
            if (pidError || pid == 0)
                return std::nullopt;
            found = ActiveFrame{static_cast<std::uint32_t>(pid), name};
        }
    }
    return found;
}

} // namespace velkin
