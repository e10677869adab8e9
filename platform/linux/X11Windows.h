#pragma once

#include "platform/WindowSystem.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Xlib's types, kept out of the users of this header.
typedef struct _XDisplay Display;

namespace velkin {

// Other programs' windows on an X server, through a private Xlib connection. Facts come from
// the window properties of the freedesktop conventions (WM_CLASS, _NET_WM_NAME, _NET_WM_PID,
// _NET_WM_STATE) and from the window tree; X errors caused by windows that vanish meanwhile are
// caught and turn into empty answers.
class X11Windows : public WindowSystem {
public:
    // Connects to `displayName` (empty: the DISPLAY of the environment).
    explicit X11Windows(const std::string& displayName = {});
    ~X11Windows() override;
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool Available() const override;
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
    struct Atoms;
    struct DisplayCloser {
        void operator()(Display* display) const;
    };

    // A property's items (8-, 16- or 32-bit, the latter as longs as Xlib gives them); nothing
    // when the window or the property is missing or of another type.
    template <typename Item>
    std::optional<std::vector<Item>> Property(WindowId window, unsigned long property, unsigned long type,
                                              int wantedFormat);
    std::optional<std::vector<unsigned char>> Property8(WindowId window, unsigned long property, unsigned long type);
    std::optional<std::vector<unsigned long>> Property32(WindowId window, unsigned long property, unsigned long type);
    bool QueryTree(WindowId window, WindowId& parent, std::vector<WindowId>& children);
    WindowId Root() const;
    bool IsClient(WindowId window);
    WindowId TopLevelOf(WindowId window);
    bool WindowManagerSupports(unsigned long atom);
    bool SendStateChange(WindowId window, bool add);
    bool SendRootMessage(WindowId window, unsigned long type, const long (&data)[5]);

    std::unique_ptr<Display, DisplayCloser> display_;
    std::unique_ptr<Atoms> atoms_;
};

} // namespace velkin
