#pragma once

#include "capture/BrowserDesktop.h"
#include "capture/BrowserKind.h"
#include "platform/WindowSystem.h"

#include <string_view>

namespace velkin {

// The window that holds a browser's address, and how it was found.
struct BrowserTarget {
    WindowId window = 0;  // 0: none found
    int method = 0;       // per browser, see FindBrowserTarget
    BrowserKind kind = 0; // the kind given, or 1 for another program that embeds Internet Explorer
};

// The target window of foreground window `foreground` of browser kind `kind`, by the window
// classes each browser uses (the class name compared is at most 59 characters; all class
// comparisons ignore case). "Descendant X" is the first of the foreground window's descendants,
// depth first, visible or not, of class X.
//   10: descendant "Internet Explorer_Server".
//   11: descendant "MozillaContentWindowClass", method 1; else the window itself, method 2.
//   12: the first child of the first direct child "RootElement" that has a child; else
//       descendant "URLEdit".
//   13: descendant "Chrome_AutocompleteEditView", method 1; else "Chrome_OmniboxView", method 4;
//       else the window itself, method 3 when its class is "Chrome_WidgetWin_0", else 2.
//   14: a "Chrome_WidgetWin…" window itself, method 4; an "OperaWindowClass" window itself,
//       method 3; else below a direct child "OperaWindowClass", method 1; else itself, method 2.
//   15: descendant "QQBrowserCoreRichEdit".
//   16, 21: descendant "Chrome_OmniboxView"; else the window itself, method 1.
//   17: descendant "Internet Explorer_Server"; else the window itself, method 1.
//   18: after a click into the window at (268, 50), descendant "SmartUI.Win32.Edit".
//   19: the Sogou address edit through its frame's chain of windows; else descendant
//       "Internet Explorer_Server", else "Chrome_WidgetWin_0", else the window itself.
//   20: in a "Maxthon3Cls_MainFrm" window its first visible "Maxthon3Cls_BrowserView" child:
//       its "Internet Explorer_Server" descendant, method 4, or the view, method 3; no view: the
//       window itself, method 5. In other Maxthon windows the first "Internet Explorer_Server"
//       window of the same process, method 2.
//   22: the window itself.
//   others: descendant "Internet Explorer_Server", which makes the kind 1.
// `desktop` provides the pauses of the 360 Safe browser's click.
BrowserTarget FindBrowserTarget(WindowSystem& windows, BrowserDesktop& desktop, WindowId foreground, BrowserKind kind);

// The first descendant of `window` (depth first, visible or not) of class `className`, or 0.
WindowId FindDescendantByClass(WindowSystem& windows, WindowId window, std::string_view className);

} // namespace velkin
