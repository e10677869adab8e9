#pragma once

#include "platform/WindowSystem.h"

#include <map>
#include <string>
#include <vector>

namespace velkin {

// A scripted desktop for tests: processes, top-level windows and their child windows, built
// by the test. Actions taken on windows (button events, activation, maximizing) are written to
// Log() in order, one line each: "button down 3 268,50", "button up 3 268,50", "activate 3",
// "maximize 3", "restore 3".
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
    };
    const Window* Find(WindowId window) const;
    Window* Find(WindowId window);

    std::map<std::uint32_t, ProcessImage> processes_;
    std::map<WindowId, Window> windows_;
    std::vector<WindowId> topLevel_;
    WindowId next_ = 1;
    std::vector<std::string> log_;
};

} // namespace velkin
