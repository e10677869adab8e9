/*
 * Checks which window is chosen for reading a browser's address, given its top-level window and
 * kind. Each test builds a window tree from class names and compares the three parts of the
 * answer: the window to read, a method number and the kind. The method tells which rule matched
 * for browsers that have several, and role and reading are later looked up by kind and method, so
 * a changed number also changes how the address is read. Most kinds fall back to the top-level
 * window when no inner window fits, while some answer with window 0.
 */
#include "capture/BrowserTargets.h"
#include "BrowserDesktopFake.h"
#include "tests/support/platform/FakeWindows.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

using namespace browser_kind;

// Window trees shaped like each browser's windows on Windows, where the classes come from.
class BrowserTargetsTest : public testing::Test {
protected:
    BrowserTarget Find(WindowId w, BrowserKind kind) { return FindBrowserTarget(windows, desktop, w, kind); }
    // Windows share process 7 unless a test says otherwise. This matters where the search goes
    // through the other windows of the same process.
    WindowId Top(const char* className, std::uint32_t pid = 7) { return windows.AddTopLevel(pid, className, "Title"); }
    WindowId Child(WindowId parent, const char* className, bool visible = true) {
        return windows.AddChild(parent, className, "", visible);
    }

    FakeWindows windows;
    // The desktop writes to the log of the windows, so clicks and pauses end up in one sequence.
    // The windows must therefore be declared first.
    BrowserDesktopFake desktop{windows.Log()};
};

void ExpectTarget(const BrowserTarget& target, WindowId window, int method, BrowserKind kind) {
    EXPECT_EQ(target.window, window);
    EXPECT_EQ(target.method, method);
    EXPECT_EQ(target.kind, kind);
}

TEST_F(BrowserTargetsTest, InternetExplorerUsesItsContentWindow) {
    const WindowId w = Top("IEFrame");
    const WindowId bar = Child(Child(Child(w, "WorkerW"), "ReBarWindow32"), "Address Band Root");
    // The address bar's own edit is not the target, although it comes earlier in the tree. The
    // content window is, even though it is hidden here.
    Child(bar, "Edit");
    const WindowId view = Child(Child(Child(Child(w, "Frame Tab"), "TabWindowClass"), "Shell DocObject View"),
                                "Internet Explorer_Server", false);
    ExpectTarget(Find(w, kInternetExplorer), view, 0, kInternetExplorer);
}

TEST_F(BrowserTargetsTest, FirefoxContentWindowElseTheWindowItself) {
    const WindowId w = Top("MozillaUIWindowClass");
    const WindowId content = Child(Child(w, "MozillaWindowClass"), "MozillaContentWindowClass");
    ExpectTarget(Find(w, kFirefox), content, 1, kFirefox);

    const WindowId modern = Top("MozillaWindowClass");
    Child(modern, "MozillaDropShadowWindowClass");
    ExpectTarget(Find(modern, kFirefox), modern, 2, kFirefox);
}

TEST_F(BrowserTargetsTest, SafariFirstChildOfARootElementThatHasOne) {
    const WindowId w = Top("{1C03B488-D53B-4a81-97F8-754559640193}");
    Child(w, "RootElement"); // no child: passed over
    const WindowId root = Child(w, "RootElement");
    const WindowId view = Child(root, "ViewElement");
    Child(view, "WebViewWindowClass");
    // A second child of the root element changes nothing: the first one is taken, and the search
    // does not go on to the window below it.
    Child(root, "ViewElement");
    ExpectTarget(Find(w, kSafari), view, 0, kSafari);

    // Without any root element, the address edit in the toolbar is used. Both ways report method
    // 0.
    const WindowId old = Top("{1C03B488-D53B-4a81-97F8-754559640193}");
    const WindowId edit = Child(Child(old, "ToolbarWindow"), "URLEdit");
    ExpectTarget(Find(old, kSafari), edit, 0, kSafari);
}

TEST_F(BrowserTargetsTest, ChromeByItsEditWindowsThenByTheWindowClass) {
    const WindowId old = Top("Chrome_WindowImpl_0");
    const WindowId edit = Child(Child(old, "Chrome_AutocompleteEdit"), "Chrome_AutocompleteEditView");
    ExpectTarget(Find(old, kChrome), edit, 1, kChrome);

    // This class alone would give method 2, as for the window named one below. The omnibox is
    // looked for first and gives 4.
    const WindowId later = Top("Chrome_WidgetWin_1");
    const WindowId omnibox = Child(later, "Chrome_OmniboxView");
    ExpectTarget(Find(later, kChrome), omnibox, 4, kChrome);

    // With no edit window inside, the class of the top-level window decides: this one gives method
    // 3, any other tried here gives 2.
    const WindowId zero = Top("Chrome_WidgetWin_0");
    ExpectTarget(Find(zero, kChrome), zero, 3, kChrome);

    const WindowId one = Top("Chrome_WidgetWin_1");
    Child(one, "Chrome_RenderWidgetHostHWND");
    ExpectTarget(Find(one, kChrome), one, 2, kChrome);

    // On X11 the class is the program's own name: the last rule applies.
    const WindowId x11 = Top("Chromium");
    ExpectTarget(Find(x11, kChrome), x11, 2, kChrome);
}

TEST_F(BrowserTargetsTest, OperaByItsWindowClasses) {
    const WindowId blink = Top("Chrome_WidgetWin_1");
    ExpectTarget(Find(blink, kOpera), blink, 4, kOpera);
    // Only the beginning of the class name is compared, without regard to case, so a longer name
    // in lower case still gives method 4.
    const WindowId longName = Top("chrome_widgetwin_with_a_longer_name");
    ExpectTarget(Find(longName, kOpera), longName, 4, kOpera);

    const WindowId presto = Top("OperaWindowClass");
    ExpectTarget(Find(presto, kOpera), presto, 3, kOpera);

    const WindowId frame = Top("OpWindow");
    Child(frame, "OpToolbar");
    // The same class leads to method 3 as a top-level window, but to method 1 inside a frame.
    // There the target lies two levels further down: the first child of its first child.
    const WindowId inner = Child(frame, "OperaWindowClass");
    const WindowId page = Child(Child(inner, "OpPage"), "OpView");
    ExpectTarget(Find(frame, kOpera), page, 1, kOpera);

    // The first child has no child: the first child of its next sibling.
    const WindowId frame2 = Top("OpWindow");
    const WindowId inner2 = Child(frame2, "OperaWindowClass");
    Child(inner2, "OpEmpty");
    const WindowId page2 = Child(Child(inner2, "OpPage"), "OpView");
    ExpectTarget(Find(frame2, kOpera), page2, 1, kOpera);

    const WindowId x11 = Top("Opera");
    ExpectTarget(Find(x11, kOpera), x11, 2, kOpera);
}

TEST_F(BrowserTargetsTest, QqBrowserItsRichEdit) {
    const WindowId w = Top("QQBrowser_WidgetWin_1");
    const WindowId edit = Child(Child(w, "QQBrowserCoreToolbar"), "QQBrowserCoreRichEdit");
    ExpectTarget(Find(w, kQqBrowser), edit, 0, kQqBrowser);
    const WindowId none = Top("QQBrowser_WidgetWin_1");
    // There is no fallback to the top-level window for this kind. The answer is window 0 with the
    // kind unchanged.
    ExpectTarget(Find(none, kQqBrowser), 0, 0, kQqBrowser);
}

TEST_F(BrowserTargetsTest, LiebaoAnd360ChromeOmniboxElseTheWindow) {
    for (const BrowserKind kind : {kLiebao, k360Chrome}) {
        const WindowId w = Top("Chrome_WidgetWin_1");
        // The omnibox is found below a toolbar too, so it need not be a direct child. Method 0
        // stands for the omnibox and 1 for the window itself.
        const WindowId omnibox = Child(Child(w, "LiebaoToolbar"), "Chrome_OmniboxView");
        ExpectTarget(Find(w, kind), omnibox, 0, kind);
        const WindowId bare = Top("Chrome_WidgetWin_1");
        ExpectTarget(Find(bare, kind), bare, 1, kind);
    }
}

TEST_F(BrowserTargetsTest, TheWorldContentElseTheWindow) {
    const WindowId w = Top("TheWorld_Frame");
    const WindowId view = Child(Child(w, "TheWorld_View"), "Internet Explorer_Server");
    ExpectTarget(Find(w, kTheWorld), view, 0, kTheWorld);
    const WindowId blink = Top("TheWorld_Frame");
    ExpectTarget(Find(blink, kTheWorld), blink, 1, kTheWorld);
}

TEST_F(BrowserTargetsTest, ThreeSixtySafeClicksThenFindsItsEdit) {
    const WindowId w = Top("360se6_Frame");
    const WindowId edit = Child(Child(w, "SmartUI.Win32.Toolbar"), "SmartUI.Win32.Edit");
    ExpectTarget(Find(w, k360Safe), edit, 0, k360Safe);
    const std::string id = std::to_string(w);
    // The whole log is compared, so exactly one click is allowed: press, pause, release, pause,
    // with both button events at the same point of the top-level window.
    EXPECT_EQ(windows.Log(), (std::vector<std::string>{"button down " + id + " 268,50", "pause 5",
                                                       "button up " + id + " 268,50", "pause 5"}));
}

TEST_F(BrowserTargetsTest, SogouAddressEditThroughItsFrame) {
    const WindowId frame = Top("SE_SogouExplorerFrame");
    const WindowId edit =
        Child(Child(Child(Child(frame, "SE_TuotuoRebar"), "SE_TuotuoAddressbar"), "SE_TuotuoAddressbarComboBox"),
              "SE_TuotuoAddressbarEditCtrl");
    ExpectTarget(Find(frame, kSogou), edit, 0, kSogou);

    // The foreground window is the page control: its frame follows it among its siblings.
    const WindowId control = Top("SE_AxControl");
    // An edit of the right class directly under the control must not be taken. The answer has to
    // come from the frame.
    Child(control, "SE_TuotuoAddressbarEditCtrl");
    // An unrelated window stands between the control and its frame, so the search has to go on
    // past siblings of other classes. The frame from the first half still exists with its own
    // edit, yet edit2 is expected.
    Top("Shell_TrayWnd");
    const WindowId frame2 = Top("SE_SogouExplorerFrame");
    const WindowId edit2 =
        Child(Child(Child(Child(frame2, "SE_TuotuoRebar"), "SE_TuotuoAddressbar"), "SE_TuotuoAddressbarComboBox"),
              "SE_TuotuoAddressbarEditCtrl");
    ExpectTarget(Find(control, kSogou), edit2, 0, kSogou);
}

TEST_F(BrowserTargetsTest, SogouFallsBackToItsViews) {
    const WindowId ie = Top("SE_SogouExplorerFrame");
    const WindowId view = Child(Child(ie, "SE_TabView"), "Internet Explorer_Server");
    ExpectTarget(Find(ie, kSogou), view, 0, kSogou);

    // The views are tried in order: the Explorer view, then the Chrome widget, then the window
    // itself. All three give method 0, so only the window tells them apart.
    const WindowId blink = Top("SE_SogouExplorerFrame");
    const WindowId widget = Child(blink, "Chrome_WidgetWin_0");
    ExpectTarget(Find(blink, kSogou), widget, 0, kSogou);

    const WindowId bare = Top("SE_SogouExplorerFrame");
    ExpectTarget(Find(bare, kSogou), bare, 0, kSogou);
}

TEST_F(BrowserTargetsTest, MaxthonMainFrameAndItsBrowserViews) {
    const WindowId w = Top("Maxthon3Cls_MainFrm");
    // Visibility counts here, unlike in the plain search by class. Taking the first view
    // regardless would read a tab that is not shown.
    Child(w, "Maxthon3Cls_BrowserView", false); // a background tab
    const WindowId shown = Child(w, "Maxthon3Cls_BrowserView");
    const WindowId view = Child(shown, "Internet Explorer_Server");
    ExpectTarget(Find(w, kMaxthon), view, 4, kMaxthon);

    const WindowId blink = Top("Maxthon3Cls_MainFrm");
    // A shown view with no Explorer window inside is itself the target, with method 3 instead of
    // 4.
    const WindowId blinkView = Child(blink, "Maxthon3Cls_BrowserView");
    ExpectTarget(Find(blink, kMaxthon), blinkView, 3, kMaxthon);

    const WindowId empty = Top("Maxthon3Cls_MainFrm");
    // A hidden view counts as none, which leaves the top-level window with method 5.
    Child(empty, "Maxthon3Cls_BrowserView", false);
    ExpectTarget(Find(empty, kMaxthon), empty, 5, kMaxthon);
}

TEST_F(BrowserTargetsTest, OtherMaxthonWindowsUseTheFirstViewOfTheirProcess) {
    // Created first and holding a fitting view, this window would be chosen if the process were
    // not compared.
    const WindowId foreign = Top("Maxthon2_Frame", 99);
    Child(foreign, "Internet Explorer_Server"); // another process
    const WindowId popup = Top("Maxthon2_Popup", 7);
    const WindowId frame = Top("Maxthon2_Frame", 7);
    const WindowId view = Child(Child(frame, "Maxthon2_View"), "Internet Explorer_Server");
    ExpectTarget(Find(popup, kMaxthon), view, 2, kMaxthon);

    // No other window belongs to process 8, so there is no view to use. The window is 0, but the
    // method stays 2.
    const WindowId lonely = Top("Maxthon2_Popup", 8);
    ExpectTarget(Find(lonely, kMaxthon), 0, 2, kMaxthon);
}

TEST_F(BrowserTargetsTest, UcBrowserTheWindowItself) {
    const WindowId w = Top("UCBrowser_WidgetWin_0");
    ExpectTarget(Find(w, kUcBrowser), w, 0, kUcBrowser);
}

TEST_F(BrowserTargetsTest, OtherProgramsEmbeddingExplorerBecomeKindOne) {
    const WindowId w = Top("HelpViewer");
    // Finding this view turns the unknown kind into the embedded Explorer kind. Without it, as for
    // the plain window below, the kind stays unknown and the window is 0.
    const WindowId view = Child(Child(w, "Pane"), "internet explorer_server"); // any case
    ExpectTarget(Find(w, kUnknown), view, 0, kEmbeddedExplorer);

    const WindowId plain = Top("gedit");
    ExpectTarget(Find(plain, kUnknown), 0, 0, kUnknown);
}

TEST_F(BrowserTargetsTest, DescendantSearchIsDepthFirstAndFindsHiddenWindows) {
    const WindowId w = Top("Frame");
    const WindowId a = Child(w, "A");
    // Hidden and two levels down, this window still comes before the visible direct child of the
    // same class, because the subtree of A is searched completely first.
    const WindowId deep = Child(Child(a, "B"), "Target", false);
    Child(w, "Target");
    EXPECT_EQ(FindDescendantByClass(windows, w, "target"), deep);
    EXPECT_EQ(FindDescendantByClass(windows, w, "Missing"), 0u);
    // The window itself is not its own descendant.
    EXPECT_EQ(FindDescendantByClass(windows, a, "A"), 0u);
}

} // namespace
} // namespace velkin
