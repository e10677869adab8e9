#pragma once

#include "platform/WindowSystem.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayTree.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkin {

// What the accessibility bus tells of the frame in the active state: the only word on the
// foreground window a compositor without an IPC of its own gives.
struct ActiveFrame {
    std::uint32_t pid = 0;
    std::string title;
};

// Other programs' windows in a Wayland session. A Wayland client learns nothing of other
// clients' windows, so the compositor is asked: sway's IPC where it runs (window ids are its
// node ids, activation is its `focus` command); elsewhere only the foreground window is
// known, from the accessibility bus, and its id is its process id. Window places are each
// window's own (its top left corner is 0,0), as the programs themselves report them.
class WaylandWindows final : public WindowSystem {
public:
    using ActiveFrameQuery = std::function<std::optional<ActiveFrame>()>;

    WaylandWindows(SwayIpc sway, ActiveFrameQuery activeFrame);

    bool Available() const override;
    bool KnowsScreenPlaces() const override { return false; }
    bool UsesCompositorIpc() const { return m_sway.Available(); }

    bool Exists(WindowId window) override;
    std::string ClassName(WindowId window) override;
    std::string Text(WindowId window) override;
    bool IsVisible(WindowId window) override;
    WindowId Parent(WindowId) override { return 0; }
    std::vector<WindowId> Children(WindowId) override { return {}; }
    std::vector<WindowId> TopLevelWindows() override;
    std::uint32_t ProcessId(WindowId window) override;
    ProcessImage ProcessExecutable(WindowId window) override;
    std::optional<WindowPlacement> Placement(WindowId window) override;
    WindowId ActiveWindow() override;

    bool PostLeftButton(WindowId, int, int, bool) override { return false; }
    bool Activate(WindowId window) override;
    bool IsMaximized(WindowId) override { return false; }
    bool Maximize(WindowId) override { return false; }
    bool Restore(WindowId) override { return false; }

private:
    const std::vector<SwayWindow>& Tree();
    std::optional<SwayWindow> Find(WindowId window);

    SwayIpc m_sway;
    ActiveFrameQuery m_activeFrame;
    // One capture asks a handful of questions about one window in a row; one tree serves them.
    std::vector<SwayWindow> m_tree;
    std::chrono::steady_clock::time_point m_treeRead{};
    std::optional<ActiveFrame> m_frame;
};

} // namespace velkin
