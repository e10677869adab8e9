/*
 * Measures how long the user has been idle, from whichever source the session offers. The
 * constructor tries the compositor first: it binds the globals the registry announces and sets a
 * timer on the seat, whose events reach Idled and Resumed through static listener tables. Those
 * two keep m_idleSince, from which IdleMilliseconds counts after reading what is waiting on the
 * socket. If that setup fails, Mutter's monitor is tried over D-Bus and, when it answers, asked
 * anew on each call. Either figure passes through m_sleep before it is returned.
 */
#include "platform/wayland/WaylandIdle.h"

#include "platform/linux/AtSpiGlib.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

#include <gio/gio.h>
#include <poll.h>
#include <wayland-client.h>

#include <cstring>

namespace velkin {
namespace {

constexpr const char* kMutterName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMutterPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr int kBusTimeoutMs = 500;

// The data pointer registered with each listener is the WaylandIdle itself, so the object must
// stay at its address while the connection lives; the deleted copy operations keep it there.
WaylandIdle& Owner(void* data) {
    return *static_cast<WaylandIdle*>(data);
}

// libwayland calls these by position, in the protocol's event order. Removed globals are ignored,
// but the entry still needs a function to call.
const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        Owner(data).Global(registry, name, interface, version);
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

const ext_idle_notification_v1_listener kNotificationListener = {
    [](void* data, ext_idle_notification_v1*) { Owner(data).Idled(); },
    [](void* data, ext_idle_notification_v1*) { Owner(data).Resumed(); },
};

const org_kde_kwin_idle_timeout_listener kKdeTimeoutListener = {
    [](void* data, org_kde_kwin_idle_timeout*) { Owner(data).Idled(); },
    [](void* data, org_kde_kwin_idle_timeout*) { Owner(data).Resumed(); },
};

// The error pointer is filled by the call, so it is handed to its owner only afterwards. A failure
// shows as a null bus.
GObjectPtr<GDBusConnection> SessionBus() {
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    const GErrorPtr owned(error);
    return bus;
}

std::optional<std::uint64_t> MutterIdleTime() {
    const GObjectPtr<GDBusConnection> bus = SessionBus();
    if (!bus)
        return std::nullopt;
    GError* error = nullptr;
    // The expected type "(t)" makes GLib report a reply of another shape as an error, so the
    // unpacking below can rely on one 64-bit number. NO_AUTO_START keeps the question from
    // launching the service. The caller is blocked for up to kBusTimeoutMs.
    const GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), kMutterName, kMutterPath, kMutterName, "GetIdletime",
                                                        nullptr, G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                        kBusTimeoutMs, nullptr, &error));
    const GErrorPtr owned(error);
    if (!reply)
        return std::nullopt;
    guint64 idle = 0;
    g_variant_get(reply.get(), "(t)", &idle);
    return idle;
}

} // namespace

WaylandIdle::WaylandIdle() {
    if (ConnectCompositor())
        return;
    // Only the presence of an answer counts here; an idle time of 0 still selects the monitor.
    if (MutterIdleTime())
        m_source = Source::MutterMonitor;
}

// Goes from the timers to the objects that made them, and closes the display last because every
// proxy belongs to its connection. Each pointer is tested since ConnectCompositor can stop at any
// step.
WaylandIdle::~WaylandIdle() {
    if (m_notification)
        ext_idle_notification_v1_destroy(m_notification);
    if (m_notifier)
        ext_idle_notifier_v1_destroy(m_notifier);
    if (m_kdeTimeout)
        org_kde_kwin_idle_timeout_release(m_kdeTimeout);
    if (m_kdeIdle)
        org_kde_kwin_idle_destroy(m_kdeIdle);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

// The first global of each kind wins; a second seat is passed over, so the bound proxy is not
// overwritten. Binding version 1 keeps to the requests and events every version of the interface
// has.
void WaylandIdle::Global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    if (!m_seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!m_notifier && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
        m_notifier =
            static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    else if (!m_kdeIdle && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
        m_kdeIdle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
}

bool WaylandIdle::ConnectCompositor() {
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return false;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, this);
    // The round trip is what runs Global for the announced interfaces; until it returns, the seat
    // and both idle managers are null. Either timer request needs the seat.
    if (wl_display_roundtrip(m_display) < 0 || !m_seat)
        return false;
    if (m_notifier) {
        m_notification = ext_idle_notifier_v1_get_idle_notification(m_notifier, kTimerMs, m_seat);
        ext_idle_notification_v1_add_listener(m_notification, &kNotificationListener, this);
        m_source = Source::IdleNotify;
    } else if (m_kdeIdle) {
        m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, kTimerMs);
        org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &kKdeTimeoutListener, this);
        m_source = Source::KdeIdle;
    } else {
        return false;
    }
    // Requests sit in a client-side buffer until flushed, and the compositor cannot start its
    // timer before it receives them.
    return wl_display_flush(m_display) >= 0;
}

// The event stands for kTimerMs already spent idle, so the start is set back by that much: handled
// at 10.0 s it gives 9.0 s, and a question at 12.5 s counts 3500 ms.
void WaylandIdle::Idled() {
    m_idleSince = std::chrono::steady_clock::now() - std::chrono::milliseconds(kTimerMs);
}

// With no start time, IdleMilliseconds counts 0.
void WaylandIdle::Resumed() {
    m_idleSince.reset();
}

// prepare_read refuses while events are queued, hence the loop that dispatches them first. Once it
// succeeds, it must be paired with either read_events or cancel_read, or a later read on this
// display could block. Reading only queues the events; the last dispatch is what calls Idled and
// Resumed.
void WaylandIdle::ReadEvents() {
    // Reads what the compositor has sent without waiting for more.
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    wl_display_flush(m_display);
    pollfd p{wl_display_get_fd(m_display), POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN))
        wl_display_read_events(m_display);
    else
        wl_display_cancel_read(m_display);
    wl_display_dispatch_pending(m_display);
}

std::optional<std::uint64_t> WaylandIdle::IdleMilliseconds() {
    switch (m_source) {
    case Source::None:
        return std::nullopt;
    case Source::MutterMonitor: {
        const auto idle = MutterIdleTime();
        return idle ? std::optional<std::uint64_t>(m_sleep.Idle(*idle)) : std::nullopt;
    }
    case Source::IdleNotify:
    case Source::KdeIdle:
        break;
    }
    ReadEvents();
    // A display error is permanent in libwayland, and no more timer events will come, so
    // m_idleSince can no longer be believed.
    if (wl_display_get_error(m_display) != 0)
        return std::nullopt;
    std::uint64_t idle = 0;
    if (m_idleSince)
        idle = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *m_idleSince)
                .count());
    return m_sleep.Idle(idle);
}

} // namespace velkin
