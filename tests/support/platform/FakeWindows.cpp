/*
 * Keeps a window tree in memory that a test builds and the code under test queries and acts on.
 * Each window is a record in windows_ linked both ways, by its parent's id and its list of child
 * ids, while topLevel_ holds the roots in creation order. Lookups by id go through Find(), so an
 * unknown or closed id gives an empty value, 0 or false. Activation has state: Activate() sets a
 * pending target and a countdown, and it is the calls to ActiveWindow() that run the countdown
 * down.
 */
#include "tests/support/platform/FakeWindows.h"

#include <algorithm>
#include <utility>

namespace velkin {

// Windows refer to a process by pid alone and look it up when asked, so it may be added after its
// windows; adding a pid again replaces its entry.
void FakeWindows::AddProcess(std::uint32_t pid, std::string executable, bool usable) {
    processes_[pid] = ProcessImage{std::move(executable), usable};
}

WindowId FakeWindows::AddTopLevel(std::uint32_t pid, std::string className, std::string text) {
    const WindowId id = next_++;
    windows_[id] = Window{0, pid, std::move(className), std::move(text), true, false, {}, std::nullopt};
    topLevel_.push_back(id);
    return id;
}

// The child takes its parent's pid. An unknown parent gives 0 and uses up no id.
WindowId FakeWindows::AddChild(WindowId parent, std::string className, std::string text, bool visible) {
    Window* up = Find(parent);
    if (!up)
        return 0;
    const WindowId id = next_++;
    up->children.push_back(id);
    // std::map leaves its elements in place when it grows, so `up` stays valid across this
    // insertion.
    windows_[id] = Window{parent, up->pid, std::move(className), std::move(text), visible, false, {}, std::nullopt};
    return id;
}

const FakeWindows::Window* FakeWindows::Find(WindowId window) const {
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

FakeWindows::Window* FakeWindows::Find(WindowId window) {
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

void FakeWindows::SetText(WindowId window, std::string text) {
    if (Window* w = Find(window))
        w->text = std::move(text);
}

void FakeWindows::SetVisible(WindowId window, bool visible) {
    if (Window* w = Find(window))
        w->visible = visible;
}

void FakeWindows::SetMaximized(WindowId window, bool maximized) {
    if (Window* w = Find(window))
        w->maximized = maximized;
}

void FakeWindows::SetPlacement(WindowId window, WindowPlacement placement) {
    if (Window* w = Find(window))
        w->placement = placement;
}

void FakeWindows::Close(WindowId window) {
    Window* w = Find(window);
    if (!w)
        return;
    // Each nested Close() erases its window from w->children, so the loop runs over a copy.
    for (const WindowId child : std::vector<WindowId>(w->children))
        Close(child);
    if (Window* parent = Find(w->parent))
        std::erase(parent->children, window);
    std::erase(topLevel_, window);
    windows_.erase(window);
    if (active_ == window)
        active_ = 0;
    // A pending activation is dropped too, or ActiveWindow() would later name the closed window.
    if (activating_ == window)
        activating_ = 0;
}

bool FakeWindows::Exists(WindowId window) {
    return Find(window) != nullptr;
}

std::string FakeWindows::ClassName(WindowId window) {
    const Window* w = Find(window);
    return w ? w->className : std::string();
}

std::string FakeWindows::Text(WindowId window) {
    const Window* w = Find(window);
    return w ? w->text : std::string();
}

// Climbs to the root: one hidden ancestor hides the whole branch, and an unknown id counts as
// hidden.
bool FakeWindows::IsVisible(WindowId window) {
    for (const Window* w = Find(window); w; w = Find(w->parent)) {
        if (!w->visible)
            return false;
        if (w->parent == 0)
            return true;
    }
    return false;
}

WindowId FakeWindows::Parent(WindowId window) {
    const Window* w = Find(window);
    return w ? w->parent : 0;
}

std::vector<WindowId> FakeWindows::Children(WindowId window) {
    const Window* w = Find(window);
    return w ? w->children : std::vector<WindowId>();
}

std::vector<WindowId> FakeWindows::TopLevelWindows() {
    return topLevel_;
}

std::uint32_t FakeWindows::ProcessId(WindowId window) {
    const Window* w = Find(window);
    return w ? w->pid : 0;
}

ProcessImage FakeWindows::ProcessExecutable(WindowId window) {
    const Window* w = Find(window);
    if (!w)
        return {};
    const auto it = processes_.find(w->pid);
    return it == processes_.end() ? ProcessImage{} : it->second;
}

std::optional<WindowPlacement> FakeWindows::Placement(WindowId window) {
    const Window* w = Find(window);
    return w ? w->placement : std::nullopt;
}

WindowId FakeWindows::ActiveWindow() {
    // With a delay of 2, the first call counts 2 to 1 and still returns the old window; the second
    // reaches 0 and switches. The exchange clears the target, so later calls count no further.
    if (activating_ != 0 && --activatingAsks_ <= 0)
        active_ = std::exchange(activating_, 0);
    return active_;
}

bool FakeWindows::PostLeftButton(WindowId window, int x, int y, bool press) {
    if (!Find(window))
        return false;
    log_.push_back(std::string("button ") + (press ? "down " : "up ") + std::to_string(window) + " " +
                   std::to_string(x) + "," + std::to_string(y));
    return true;
}

bool FakeWindows::Activate(WindowId window) {
    if (!Find(window))
        return false;
    log_.push_back("activate " + std::to_string(window));
    // The log names the window asked for, but its root becomes active: with 3 inside 2 inside 1,
    // activating 3 logs "activate 3" and targets 1.
    WindowId top = window;
    for (const Window* w = Find(top); w && w->parent != 0; w = Find(top))
        top = w->parent;
    // A negative delay stores no target, which also cancels an activation still pending from
    // before.
    activating_ = activationDelay_ < 0 ? 0 : top;
    activatingAsks_ = activationDelay_;
    if (activating_ != 0 && activatingAsks_ == 0)
        active_ = std::exchange(activating_, 0);
    // Runs last, so with no delay the callback already finds the new active window and may replace
    // it.
    if (onActivate_)
        onActivate_(window);
    return true;
}

bool FakeWindows::IsMaximized(WindowId window) {
    const Window* w = Find(window);
    return w && w->maximized;
}

bool FakeWindows::Maximize(WindowId window) {
    Window* w = Find(window);
    if (!w)
        return false;
    w->maximized = true;
    log_.push_back("maximize " + std::to_string(window));
    return true;
}

bool FakeWindows::Restore(WindowId window) {
    Window* w = Find(window);
    if (!w)
        return false;
    w->maximized = false;
    log_.push_back("restore " + std::to_string(window));
    return true;
}

} // namespace velkin
