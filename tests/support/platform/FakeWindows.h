#pragma once

#include "platform/WindowSystem.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkin {

// A scripted desktop for tests: processes, top-level windows and their child windows, built
// by the test. Actions taken on windows (button events, activation, maximizing) are written to
// Log() in order, one line each: "button down 3 268,50", "button up 3 268,50", "activate 3",
// "maximize 3", "restore 3". An activation arrives at once (the window becomes the active one)
// unless the test delays it or holds it back.
class FakeWindows : public WindowSystem {
public:
    void AddProcess(std::uint32_t pid, std::string executable, bool usable = true);
    // Windows get the ids 1, 2, 3, … in the order they are made; new ones go below their
    // earlier siblings in the stacking order (enumerated after them).
    WindowId AddTopLevel(std::uint32_t pid, std::string className, std::string text = {});
    WindowId AddChild(WindowId parent, std::string className, std::string text = {}, bool visible = true);
    void SetText(WindowId window, std::string text);
    void SetVisible(WindowId window, bool visible);
    void SetMaximized(WindowId window, bool maximized);
    void SetPlacement(WindowId window, WindowPlacement placement);
    // The active window, as the window manager made it.
    void SetActive(WindowId window) { active_ = window; }
    // How late an activation arrives: ActiveWindow() names the window from its `asks`-th call
    // after Activate() on (0: at once; -1: never, as when the window manager ignores the
    // request). Activate() logs the request either way.
    void SetActivationDelay(int asks) { activationDelay_ = asks; }
    // Runs at each Activate(), after it is logged: what happens on the desktop meanwhile.
    void OnActivate(std::function<void(WindowId)> then) { onActivate_ = std::move(then); }
    // The window and its descendants are gone.
    void Close(WindowId window);

    std::vector<std::string>& Log() { return log_; }

    bool Available() const override { return true; }
    bool Exists(WindowId window) override;
    std::string ClassName(WindowId window) override;
    std::string Text(WindowId window) override;
    bool IsVisible(WindowId window) override;
    WindowId Parent(WindowId window) override;
    std::vector<WindowId> Children(WindowId window) override;
    std::vector<WindowId> TopLevelWindows() override;
    std::uint32_t ProcessId(WindowId window) override;
    ProcessImage ProcessExecutable(WindowId window) override;
    std::optional<WindowPlacement> Placement(WindowId window) override;
    WindowId ActiveWindow() override;
    bool PostLeftButton(WindowId window, int x, int y, bool press) override;
    bool Activate(WindowId window) override;
    bool IsMaximized(WindowId window) override;
    bool Maximize(WindowId window) override;
    bool Restore(WindowId window) override;

private:
    struct Window {
        WindowId parent = 0;
        std::uint32_t pid = 0;
        std::string className;
        std::string text;
        bool visible = true;
        bool maximized = false;
        std::vector<WindowId> children;
        std::optional<WindowPlacement> placement;
    };
    const Window* Find(WindowId window) const;
    Window* Find(WindowId window);

    std::map<std::uint32_t, ProcessImage> processes_;
    std::map<WindowId, Window> windows_;
    std::vector<WindowId> topLevel_;
    WindowId next_ = 1;
    WindowId active_ = 0;
    int activationDelay_ = 0;
    WindowId activating_ = 0;
    int activatingAsks_ = 0;
    std::function<void(WindowId)> onActivate_;
    std::vector<std::string> log_;
};

} // namespace velkin
