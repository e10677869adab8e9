#pragma once

#include "platform/linux/SleepAwareIdle.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

namespace velkin {

// The time since the last input of a Wayland session. Compositors tell a client only that the
// user has been idle for a time it names, so a timer of a second is set with the compositor
// (ext-idle-notify-v1, else KDE's org_kde_kwin_idle, which sway 1.7 offers) and the idle time
// is counted from its "idle" event on; before that it is under a second. Without either, GNOME
// Shell's idle monitor on the session bus is asked. Kept on its own connection to the
// compositor, read without waiting whenever the time is asked.
class WaylandIdle {
public:
    enum class Source { None, IdleNotify, KdeIdle, MutterMonitor };

    WaylandIdle();
    ~WaylandIdle();
    WaylandIdle(const WaylandIdle&) = delete;
    WaylandIdle& operator=(const WaylandIdle&) = delete;

    Source Using() const { return m_source; }
    std::optional<std::uint64_t> IdleMilliseconds();

    // What the compositor's timer events do; public for the protocol listeners.
    void Idled();
    void Resumed();
    void Global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

private:
    bool ConnectCompositor();
    void ReadEvents();

    static constexpr std::uint32_t kTimerMs = 1000;

    Source m_source = Source::None;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    ext_idle_notifier_v1* m_notifier = nullptr;
    ext_idle_notification_v1* m_notification = nullptr;
    org_kde_kwin_idle* m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* m_kdeTimeout = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_idleSince;
    SleepAwareIdle m_sleep;
};

} // namespace velkin
