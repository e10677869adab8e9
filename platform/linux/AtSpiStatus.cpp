#include "platform/linux/AtSpiStatus.h"

#include "platform/linux/AtSpiGlib.h"

#include <gio/gio.h>

namespace velkin {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kEnabled = "IsEnabled";

GObjectPtr<GDBusConnection> SessionBus() {
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    const GErrorPtr owned(error);
    return owned ? nullptr : std::move(bus);
}

} // namespace

std::optional<bool> SessionAccessibilityEnabled(int timeoutMs) {
    const auto bus = SessionBus();
    if (!bus)
        return std::nullopt;
    GError* error = nullptr;
    // No auto-start: asking must not launch a bus that nobody runs.
    const GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), kBusName, kBusPath, kProperties, "Get",
                                                        g_variant_new("(ss)", kStatus, kEnabled), G_VARIANT_TYPE("(v)"),
                                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error));
    const GErrorPtr owned(error);
    if (owned || !reply)
        return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const GVariantPtr value(boxed);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN))
        return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

bool SetSessionAccessibilityEnabled(bool enabled, int timeoutMs) {
    const auto bus = SessionBus();
    if (!bus)
        return false;
    GError* error = nullptr;
    // The launcher is started on demand, as a desktop session would start it.
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), kBusName, kBusPath, kProperties, "Set",
        g_variant_new("(ssv)", kStatus, kEnabled, g_variant_new_boolean(enabled ? TRUE : FALSE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error));
    const GErrorPtr owned(error);
    return !owned && reply;
}

} // namespace velkin
