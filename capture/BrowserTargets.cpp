/*
 * Finds the window that a browser's address is read from, by matching class names in the window
 * tree around the foreground window. FindBrowserTarget switches on the kind and hands browsers
 * with several layouts to a helper. The method in the result records which layout matched, and
 * AddressReadingFor and WantedRole choose by it. The searches only query windows, except for 360
 * Safe, which first needs a click. A window of 0 can come with a nonzero method, so the window has
 * to be tested by itself.
 */
#include "capture/BrowserTargets.h"

#include "config/TextUtil.h"

#include <algorithm>
#include <vector>

namespace velkin {
namespace {

using namespace browser_kind;

// A class name is compared on at most its first 59 characters, as the fixed buffer held it.
constexpr std::size_t kClassChars = 59;
// Window trees are shallow; a deeper one is damaged (or a cycle), and the search stops there.
constexpr int kMaxDepth = 64;

// Only the window's own class name is cut, so a wanted name longer than 59 characters can never
// match.
std::string ClassOf(WindowSystem& windows, WindowId window) {
    std::string name = windows.ClassName(window);
    if (name.size() > kClassChars)
        name.resize(kClassChars);
    return name;
}

bool IsClass(WindowSystem& windows, WindowId window, std::string_view className) {
    return EqualsNoCase(ClassOf(windows, window), className);
}

// Tests a child before its subtree, and that whole subtree before the next child. The starting
// window itself is never tested. The call at depth 64 still tests its children, so windows are
// reached down to 65 levels below the start.
WindowId FindBelow(WindowSystem& windows, WindowId window, std::string_view className, int depth) {
    if (depth > kMaxDepth)
        return 0;
    for (const WindowId child : windows.Children(window)) {
        if (IsClass(windows, child, className))
            return child;
        if (const WindowId found = FindBelow(windows, child, className, depth + 1))
            return found;
    }
    return 0;
}

// Passes 0 through, so calls can be nested without a test between them.
WindowId FirstChild(WindowSystem& windows, WindowId window) {
    if (window == 0)
        return 0;
    const auto children = windows.Children(window);
    return children.empty() ? 0 : children.front();
}

// Looks one level down only. A window of 0 gives 0, which lets a chain of lookups run on after a
// missing link.
WindowId DirectChild(WindowSystem& windows, WindowId window, std::string_view className) {
    if (window == 0)
        return 0;
    for (const WindowId child : windows.Children(window))
        if (IsClass(windows, child, className))
            return child;
    return 0;
}

// The windows that share the window's parent, in order (for a top-level window: the other
// top-level windows).
std::vector<WindowId> Siblings(WindowSystem& windows, WindowId window) {
    const WindowId parent = windows.Parent(window);
    return parent ? windows.Children(parent) : windows.TopLevelWindows();
}

BrowserTarget Safari(WindowSystem& windows, WindowId w) {
    for (const WindowId child : windows.Children(w)) {
        if (!IsClass(windows, child, "RootElement"))
            continue;
        // A RootElement without children does not end the loop, so a later one can still give the
        // target.
        if (const WindowId first = FirstChild(windows, child))
            return {first, 0, kSafari};
    }
    return {FindDescendantByClass(windows, w, "URLEdit"), 0, kSafari};
}

// Goes from the most specific window to the least: an address control is preferred, and the window
// itself is returned only when neither control exists.
BrowserTarget Chrome(WindowSystem& windows, WindowId w) {
    if (const WindowId edit = FindDescendantByClass(windows, w, "Chrome_AutocompleteEditView"))
        return {edit, 1, kChrome};
    if (const WindowId omnibox = FindDescendantByClass(windows, w, "Chrome_OmniboxView"))
        return {omnibox, 4, kChrome};
    return {w, IsClass(windows, w, "Chrome_WidgetWin_0") ? 3 : 2, kChrome};
}

BrowserTarget Opera(WindowSystem& windows, WindowId w) {
    const std::string name = ClassOf(windows, w);
    // The first 16 characters are exactly "Chrome_WidgetWin", so any suffix matches, such as "_0"
    // or "_1". A shorter name is compared whole and does not match.
    if (EqualsNoCase(std::string_view(name).substr(0, 16), "Chrome_WidgetWin"))
        return {w, 4, kOpera};
    if (EqualsNoCase(name, "OperaWindowClass"))
        return {w, 3, kOpera};
    const WindowId inner = DirectChild(windows, w, "OperaWindowClass");
    if (inner == 0)
        return {w, 2, kOpera};
    const WindowId first = FirstChild(windows, inner);
    WindowId target = FirstChild(windows, first);
    // When the first child is empty, only the sibling right after it is tried. With children A, B
    // and C below the inner window and A empty, the target is B's first child, or 0 if B is empty
    // too; C is not looked at.
    if (target == 0 && first != 0) {
        const auto siblings = windows.Children(inner);
        // The child list is fetched anew here, so the earlier first child is searched for instead
        // of being taken to be at the front still.
        const auto it = std::find(siblings.begin(), siblings.end(), first);
        if (it != siblings.end() && std::next(it) != siblings.end())
            target = FirstChild(windows, *std::next(it));
    }
    return {target, 1, kOpera};
}

BrowserTarget Sogou(WindowSystem& windows, WindowId w) {
    // Once this edit control exists, the fallbacks further down are out of reach: a broken chain
    // gives window 0, not the foreground window.
    if (FindDescendantByClass(windows, w, "SE_TuotuoAddressbarEditCtrl") != 0) {
        if (IsClass(windows, w, "SE_AxControl")) {
            // The frame is looked for only among the siblings after this window. If there is none,
            // w stays as it is, the frame test below fails and the target remains 0.
            const auto siblings = Siblings(windows, w);
            auto it = std::find(siblings.begin(), siblings.end(), w);
            if (it != siblings.end())
                for (++it; it != siblings.end(); ++it)
                    if (IsClass(windows, *it, "SE_SogouExplorerFrame")) {
                        w = *it;
                        break;
                    }
        }
        WindowId target = 0;
        if (IsClass(windows, w, "SE_SogouExplorerFrame")) {
            target = w;
            // Each pass goes one level down from the previous match. A missing link turns the
            // target into 0, and DirectChild keeps it 0 through the remaining names.
            for (const std::string_view link : {"SE_TuotuoRebar", "SE_TuotuoAddressbar", "SE_TuotuoAddressbarComboBox",
                                                "SE_TuotuoAddressbarEditCtrl"})
                target = DirectChild(windows, target, link);
        }
        return {target, 0, kSogou};
    }
    if (const WindowId view = FindDescendantByClass(windows, w, "Internet Explorer_Server"))
        return {view, 0, kSogou};
    if (const WindowId view = FindDescendantByClass(windows, w, "Chrome_WidgetWin_0"))
        return {view, 0, kSogou};
    return {w, 0, kSogou};
}

BrowserTarget Maxthon(WindowSystem& windows, WindowId w) {
    if (IsClass(windows, w, "Maxthon3Cls_MainFrm")) {
        for (const WindowId child : windows.Children(w)) {
            // The first visible view decides, because both paths below return; hidden views are
            // passed over.
            if (!IsClass(windows, child, "Maxthon3Cls_BrowserView") || !windows.IsVisible(child))
                continue;
            if (const WindowId view = FindDescendantByClass(windows, child, "Internet Explorer_Server"))
                return {view, 4, kMaxthon};
            return {child, 3, kMaxthon};
        }
        return {w, 5, kMaxthon};
    }
    const std::uint32_t pid = windows.ProcessId(w);
    for (const WindowId top : windows.TopLevelWindows()) {
        // A process id of 0 counts as unknown and matches nothing; otherwise windows with unknown
        // ids would be taken for the same process.
        if (pid == 0 || windows.ProcessId(top) != pid)
            continue;
        // The top-level window needs its own test, since FindDescendantByClass looks only below
        // the window it is given.
        if (IsClass(windows, top, "Internet Explorer_Server"))
            return {top, 2, kMaxthon};
        if (const WindowId view = FindDescendantByClass(windows, top, "Internet Explorer_Server"))
            return {view, 2, kMaxthon};
    }
    return {0, 2, kMaxthon};
}

BrowserTarget ThreeSixtySafe(WindowSystem& windows, BrowserDesktop& desktop, WindowId w) {
    // The click brings the address edit into being.
    windows.PostLeftButton(w, 268, 50, true);
    // The pauses separate press from release, and release from the search, which could otherwise
    // run before the edit exists.
    desktop.Pause(5);
    windows.PostLeftButton(w, 268, 50, false);
    desktop.Pause(5);
    return {FindDescendantByClass(windows, w, "SmartUI.Win32.Edit"), 0, k360Safe};
}

} // namespace

WindowId FindDescendantByClass(WindowSystem& windows, WindowId window, std::string_view className) {
    return FindBelow(windows, window, className, 0);
}

// Callers should go on with the kind in the result, not the one passed in. Kind 0 with an embedded
// view comes back as kEmbeddedExplorer, which AddressReadingFor answers with the walk and
// WantedRole with a pane, whereas kind 0 itself reads nothing.
BrowserTarget FindBrowserTarget(WindowSystem& windows, BrowserDesktop& desktop, WindowId w, BrowserKind kind) {
    switch (kind) {
    case kInternetExplorer:
        return {FindDescendantByClass(windows, w, "Internet Explorer_Server"), 0, kind};
    case kFirefox:
        if (const WindowId content = FindDescendantByClass(windows, w, "MozillaContentWindowClass"))
            return {content, 1, kind};
        return {w, 2, kind};
    case kSafari:
        return Safari(windows, w);
    case kChrome:
        return Chrome(windows, w);
    case kOpera:
        return Opera(windows, w);
    case kQqBrowser:
        return {FindDescendantByClass(windows, w, "QQBrowserCoreRichEdit"), 0, kind};
    case kLiebao:
    case k360Chrome:
        if (const WindowId omnibox = FindDescendantByClass(windows, w, "Chrome_OmniboxView"))
            return {omnibox, 0, kind};
        // Method 1 makes WantedRole ask for editable text inside the window instead of a title
        // bar.
        return {w, 1, kind};
    case kTheWorld:
        if (const WindowId view = FindDescendantByClass(windows, w, "Internet Explorer_Server"))
            return {view, 0, kind};
        return {w, 1, kind};
    case k360Safe:
        return ThreeSixtySafe(windows, desktop, w);
    case kSogou:
        return Sogou(windows, w);
    case kMaxthon:
        return Maxthon(windows, w);
    case kUcBrowser:
        return {w, 0, kind};
    default:
        if (const WindowId view = FindDescendantByClass(windows, w, "Internet Explorer_Server"))
            return {view, 0, kEmbeddedExplorer};
        return {0, 0, kind};
    }
}

} // namespace velkin
