/*
 * Joins window lookup, idle time and key sending for a Wayland session. The constructor probes for
 * the helper programs and sources, puts what it finds lacking into m_limits and passes the same
 * lines to the log; SendKeys later relies on the wtype probe made then and does not look for the
 * program again.
 */
#include "platform/wayland/WaylandInputPlatform.h"

#include "platform/InputBusy.h"
#include "platform/wayland/AtSpiActiveFrame.h"
#include "platform/wayland/RunProgram.h"

namespace velkin {
namespace {

constexpr auto kWtypeLimit = std::chrono::milliseconds(2000);

} // namespace

// m_idle is built by its default constructor, which already talks to the compositor or the bus, so
// Using() is settled when the body asks.
WaylandInputPlatform::WaylandInputPlatform(InputLog log)
    : m_windows(SwayIpc::FromEnvironment(), ActiveFrameOnBus), m_haveWtype(ProgramOnPath("wtype")) {
    m_limits.push_back("no raw key watch: hot keys come through the compositor's bindings (velkin --action)");
    if (!m_windows.UsesCompositorIpc())
        m_limits.push_back("no compositor window list (sway IPC): the foreground window is read from the "
                           "accessibility bus");
    if (!m_haveWtype)
        m_limits.push_back("no virtual keyboard: wtype is not installed, so fill cannot paste");
    if (!ProgramOnPath("wl-copy") || !ProgramOnPath("wl-paste"))
        m_limits.push_back("no clipboard without focus (data control): wl-clipboard is not installed, so fill cannot "
                           "offer its text");
    if (m_idle.Using() == WaylandIdle::Source::None)
        m_limits.push_back("no idle time: the compositor offers neither ext-idle-notify nor org_kde_kwin_idle, "
                           "and no idle monitor is on the session bus");
    if (log)
        for (const std::string& line : m_limits)
            log(line);
}

// Stops at the first stroke that is unknown or fails; the strokes before it have already been
// typed.
bool WaylandInputPlatform::SendKeys(std::span<const KeyStroke> strokes) {
    if (!m_haveWtype)
        return false;
    const InputBusyScope busy;
    for (const KeyStroke& stroke : strokes) {
        const WtypeKeys::Step step = m_keys.Stroke(stroke);
        if (!step.known)
            return false;
        // Empty arguments are a success with nothing to run, as for a modifier or a key release.
        if (!step.args.empty() && RunProgram("wtype", step.args, kWtypeLimit).status != 0)
            return false;
    }
    return true;
}

} // namespace velkin
