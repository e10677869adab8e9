/*
 * Answers questions about other programs' windows from a short-lived snapshot. Tree refreshes it,
 * filling either m_tree from sway or m_frame from the accessibility query and emptying the other,
 * and the lookups by id go through Find. A window id is therefore a sway node id in one case and a
 * process id in the other. Activate changes the focus, so it makes the snapshot stale.
 */
#include "platform/wayland/WaylandWindows.h"

#include "platform/linux/X11WindowsProcess.h"

namespace velkin {
namespace {

constexpr auto kTreeFreshFor = std::chrono::milliseconds(150);

} // namespace

WaylandWindows::WaylandWindows(SwayIpc sway, ActiveFrameQuery activeFrame)
    : m_sway(std::move(sway)), m_activeFrame(std::move(activeFrame)) {}

bool WaylandWindows::Available() const {
    return m_sway.Available() || static_cast<bool>(m_activeFrame);
}

const std::vector<SwayWindow>& WaylandWindows::Tree() {
    const auto now = std::chrono::steady_clock::now();
    // A default time point means never read or dropped by Activate. Otherwise a tree read at 0 ms
    // still serves at 150 ms and is read again after that.
    if (m_treeRead == std::chrono::steady_clock::time_point{} || now - m_treeRead > kTreeFreshFor) {
        if (m_sway.Available()) {
            const std::optional<std::string> reply = m_sway.Request(SwayIpc::Message::GetTree);
            m_tree = reply ? ParseSwayTree(*reply) : std::vector<SwayWindow>{};
            m_frame.reset();
        } else {
            m_tree.clear();
            m_frame = m_activeFrame ? m_activeFrame() : std::nullopt;
        }
        // The stamp is the time before the request, so the wait for the reply counts towards the
        // tree's age.
        m_treeRead = now;
    }
    return m_tree;
}

// Id 0 stands for no window and is refused before anything is read. The result is a copy, so a
// later refresh does not change it.
std::optional<SwayWindow> WaylandWindows::Find(WindowId window) {
    if (window == 0)
        return std::nullopt;
    for (const SwayWindow& w : Tree())
        if (static_cast<WindowId>(w.id) == window)
            return w;
    // Without the compositor's word, the one window known is the active frame's, by its process.
    if (m_frame && m_frame->pid == window) {
        // Only the id, process, title and state are known here; appId stays empty, so ClassName
        // gives an empty string for such a window.
        SwayWindow w;
        w.id = static_cast<std::int64_t>(window);
        w.pid = m_frame->pid;
        w.title = m_frame->title;
        w.focused = w.visible = true;
        return w;
    }
    return std::nullopt;
}

bool WaylandWindows::Exists(WindowId window) {
    return Find(window).has_value();
}

std::string WaylandWindows::ClassName(WindowId window) {
    const auto w = Find(window);
    return w ? w->appId : std::string();
}

std::string WaylandWindows::Text(WindowId window) {
    const auto w = Find(window);
    return w ? w->title : std::string();
}

bool WaylandWindows::IsVisible(WindowId window) {
    const auto w = Find(window);
    return w && w->visible;
}

std::vector<WindowId> WaylandWindows::TopLevelWindows() {
    std::vector<WindowId> ids;
    for (const SwayWindow& w : Tree())
        ids.push_back(static_cast<WindowId>(w.id));
    if (m_frame)
        ids.push_back(m_frame->pid);
    return ids;
}

std::uint32_t WaylandWindows::ProcessId(WindowId window) {
    const auto w = Find(window);
    return w ? w->pid : 0;
}

// Process id 0 covers both an unknown window and one whose process sway does not know.
ProcessImage WaylandWindows::ProcessExecutable(WindowId window) {
    const std::uint32_t pid = ProcessId(window);
    return pid ? ExecutableOfProcess(pid) : ProcessImage{};
}

// Offsets are dropped. A rect of 800x630 with a window_rect of 796x600 gives 0,0,796,600 for the
// window's own area and 0,0,800,630 with the border.
std::optional<WindowPlacement> WaylandWindows::Placement(WindowId window) {
    const auto w = Find(window);
    if (!w)
        return std::nullopt;
    const ScreenArea own{0, 0, w->windowRect.width, w->windowRect.height};
    return WindowPlacement{own, {0, 0, w->rect.width, w->rect.height}, own};
}

// Looking at the front is enough because ParseSwayTree puts the focused window first.
WindowId WaylandWindows::ActiveWindow() {
    const std::vector<SwayWindow>& tree = Tree();
    if (!tree.empty() && tree.front().focused)
        return static_cast<WindowId>(tree.front().id);
    return m_frame ? m_frame->pid : 0;
}

bool WaylandWindows::Activate(WindowId window) {
    if (!m_sway.Available() || !Find(window))
        return false;
    const auto reply = m_sway.Request(SwayIpc::Message::RunCommand, "[con_id=" + std::to_string(window) + "] focus");
    // Dropped whatever the reply says; otherwise ActiveWindow could name the previously focused
    // window until the tree expires.
    m_treeRead = {};
    return reply && SwayCommandSucceeded(*reply);
}

} // namespace velkin
