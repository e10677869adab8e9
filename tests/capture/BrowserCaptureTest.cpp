/*
 * Captures windows of scripted browsers and checks the kind, method, title and address that come
 * back. Most tests build a window tree, attach accessibility objects to the window the capture
 * should reach, and run it once or more. Where an address can be had by clicks or keys alone, the
 * shared log of steps is compared too, since their order and the busy flag matter as much as the
 * text. The later tests also call the key-driven copy directly, to pin down its waits and retries.
 */
#include "BrowserCaptureFixture.h"
#include "capture/BrowserAddressBarCopy.h"
#include "platform/InputBusy.h"

#include <algorithm>

namespace velkin {
namespace {

using namespace accessible_role;
using accessible_state::kInvisible;
using accessible_state::kUnavailable;

// Each known browser as its windows and accessibility trees are shaped on Windows: recognised
// by executable and window classes, read the way its row of the tables says.
using BrowserCaptureTest = BrowserCaptureFixture;

TEST_F(BrowserCaptureTest, InternetExplorerPaneGivesAddressAndUncutTitle) {
    const WindowId w = Browser("C:\\Program Files\\Internet Explorer\\iexplore.exe", "IEFrame",
                               "Example - Domain - Windows Internet Explorer");
    // The view lies three levels below the frame, so the capture has to go down through the nested
    // children to reach it.
    const WindowId view = Child(Child(Child(w, "Frame Tab"), "Shell DocObject View"), "Internet Explorer_Server");
    // The pane is a child of the client object, not the window's root. Its name holds " - " itself
    // and must come back whole, unlike a window text that ends in the browser's name.
    accessibility.SetWindowObject(view).Add(kClient).Add(kPane, "Example - Domain", "http://example.com/");

    EXPECT_TRUE(Capture(w));
    ExpectResult(10, 0, "Example - Domain", "http://example.com/");
    EXPECT_EQ(result.executable, "C:\\Program Files\\Internet Explorer\\iexplore.exe");
}

TEST_F(BrowserCaptureTest, FirefoxDocumentValueAndWindowTextWithoutTheBrowserName) {
    const WindowId w = Browser("C:\\Program Files\\Mozilla Firefox\\firefox.exe", "MozillaUIWindowClass",
                               "Example Domain - Mozilla Firefox");
    // Finding this content window gives method 1; without it the capture falls back to method 2,
    // as the next test shows.
    const WindowId content = Child(Child(w, "MozillaWindowClass"), "MozillaContentWindowClass");
    accessibility.SetWindowObject(content).Add(kDocument, "Example Domain", "http://example.com/");

    EXPECT_TRUE(Capture(w));
    ExpectResult(11, 1, "Example Domain", "http://example.com/");
}

TEST_F(BrowserCaptureTest, FirefoxWithoutContentWindowWalksItsOwnTree) {
    const WindowId w =
        Browser("C:\\Program Files\\Mozilla Firefox\\firefox.exe", "MozillaWindowClass", "Docs - Mozilla Firefox");
    auto& root = accessibility.SetWindowObject(w);
    // An invisible document with no value comes first. The walk has to pass it over and go down
    // into the grouping, where the visible document holds the address.
    root.Add(kDocument, "chrome", "", kInvisible);
    root.Add(kGrouping).Add(kDocument, "Docs", "https://docs.example.org/");

    EXPECT_TRUE(Capture(w));
    ExpectResult(11, 2, "Docs", "https://docs.example.org/");
}

TEST_F(BrowserCaptureTest, SafariClicksIntoItsViewThenReadsTheTitleBar) {
    const WindowId w =
        Browser("C:\\Program Files\\Safari\\Safari.exe", "{1C03B488-D53B-4a81-97F8-754559640193}", "Apple - Start");
    const WindowId view = Child(Child(w, "RootElement"), "ViewElement");
    // The object gives the address, but its name "Apple" is not used: the title expected below is
    // the window text "Apple - Start", uncut.
    accessibility.SetWindowObject(view).Add(kTitleBar, "Apple", "http://www.apple.com/");

    EXPECT_TRUE(Capture(w));
    // The press goes to the view at 6,6 and is the whole log: no release, no pointer move and no
    // activation.
    ExpectResult(12, 0, "Apple - Start", "http://www.apple.com/");
    // A press alone, as the table says.
    EXPECT_EQ(windows.Log(), std::vector<std::string>{"button down " + std::to_string(view) + " 6,6"});
}

TEST_F(BrowserCaptureTest, ChromeEditViewsAndItsOwnWindow) {
    const WindowId old = Browser("C:\\Chrome\\chrome.exe", "Chrome_WindowImpl_0", "Google - Google Chrome");
    // The address is read from this child, giving method 1, while the title is the window text
    // without " - Google Chrome".
    const WindowId edit = Child(old, "Chrome_AutocompleteEditView");
    accessibility.SetWindowObject(edit).Add(kEditableText, "Address", "www.google.com");
    EXPECT_TRUE(Capture(old));
    ExpectResult(13, 1, "Google", "www.google.com");

    // This window has no edit child, so the value of the grouping in its own tree is the address
    // and the method becomes 3.
    const WindowId zero = Browser("C:\\Chrome\\chrome.exe", "Chrome_WidgetWin_0", "Zero - Google Chrome");
    accessibility.SetWindowObject(zero).Add(kGrouping, "page", "zero.example.com");
    EXPECT_TRUE(Capture(zero));
    ExpectResult(13, 3, "Zero", "zero.example.com");
}

TEST_F(BrowserCaptureTest, ChromiumOnX11WalksToItsAddressBar) {
    const WindowId w = Browser("/usr/lib/chromium/chromium", "Chromium", "Example Domain - Chromium");
    auto& toolbar = accessibility.SetWindowObject(w).Add(kPane).Add(22, "toolbar");
    toolbar.Add(43, "Back", "", kUnavailable);
    // This editable text comes before the address bar but is empty. Stopping at the first one
    // found would lose the address, so the walk must go on to "example.com/path".
    toolbar.Add(kEditableText, "Search tabs", "");
    toolbar.Add(kEditableText, "Address and search bar", "example.com/path");

    EXPECT_TRUE(Capture(w));
    ExpectResult(13, 2, "Example Domain", "example.com/path");
}

TEST_F(BrowserCaptureTest, OperaOnBlinkWalksForItsAddressBar) {
    // The window class, not the executable, separates this Opera from the ones below that are read
    // through the clipboard. The empty log proves that no click or key was needed.
    const WindowId w = Browser("C:\\Program Files\\Opera\\opera.exe", "Chrome_WidgetWin_1", "Speed Dial - Opera");
    accessibility.SetWindowObject(w).Add(kEditableText, "Address field", "opera.com/start");
    EXPECT_TRUE(Capture(w));
    ExpectResult(14, 4, "Speed Dial", "opera.com/start");
    EXPECT_TRUE(windows.Log().empty());
}

TEST_F(BrowserCaptureTest, OperaCopiesThroughItsAddressBarUnderTheBusyFlag) {
    const WindowId w = Browser("C:\\Program Files\\Opera\\Opera.exe", "OperaWindowClass", "Opera Portal - Opera");
    // Old and copied text differ, so the change between the two clipboard reads shows that the
    // copy worked.
    desktop.clipboard = "earlier text";
    desktop.copyResult = "http://portal.opera.com/";

    EXPECT_TRUE(Capture(w));
    ExpectResult(14, 3, "Opera Portal", "http://portal.opera.com/");
    const std::string id = std::to_string(w);
    // The window is maximized before the click at fixed coordinates and restored as the last step.
    // The two presses make a double click, and the clipboard is read just before Ctrl+C and again
    // 100 ms after it. Steps marked "busy" ran while the input flag was set; the reads and pauses
    // carry no mark.
    EXPECT_EQ(windows.Log(),
              (std::vector<std::string>{"activate " + id, "maximize " + id, "pause 16", "pointer 253,45 busy",
                                        "button down busy", "button up busy", "button down busy", "button up busy",
                                        "pause 20", "pointer 400,300 busy", "clipboard read", "key 0x11 down busy",
                                        "key 0x43 down busy", "pause 10", "key 0x43 up busy", "key 0x11 up busy",
                                        "pause 100", "clipboard read", "restore " + id}));
    EXPECT_FALSE(InputBusy());
}

TEST_F(BrowserCaptureTest, OperaAlreadyMaximizedStaysSoAndItsFrameChildIsTheTarget) {
    const WindowId w = Browser("C:\\Opera\\Opera.exe", "OpWindow", "Page - Opera");
    const WindowId inner = Child(w, "OperaWindowClass");
    const WindowId page = Child(Child(inner, "OpPage"), "OpView");
    // The innermost view is the window that gets activated, so the maximized state is set on it
    // and not on the outer frame.
    windows.SetMaximized(page, true);
    // These are 308 characters, and the method keeps the first 255, so the expected address is 255
    // times "a" with the ending gone. Addresses read from the tree keep up to 511.
    desktop.copyResult = std::string(300, 'a') + ".example";

    EXPECT_TRUE(Capture(w));
    ExpectResult(14, 1, "Page", std::string(255, 'a'));
    const auto& log = windows.Log();
    EXPECT_EQ(log.front(), "activate " + std::to_string(page));
    // A window that was already maximized must not be restored afterwards, or the user's layout
    // would change.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& s) { return s.starts_with("maximize") || s.starts_with("restore"); }),
              0);
}

TEST_F(BrowserCaptureTest, OperaCopyThatCopiedNothingDoesNotTakeTheUsersClipboard) {
    const WindowId w = Browser("/usr/lib/x86_64-linux-gnu/opera/opera", "Opera", "Mail - Opera");
    // No copyResult is set, so Ctrl+C leaves this text in place. Both reads then match, and the
    // address must stay empty instead of taking the user's text.
    desktop.clipboard = "my secret password";

    EXPECT_TRUE(Capture(w));
    ExpectResult(14, 2, "Mail", "");
    EXPECT_FALSE(InputBusy());
}

TEST_F(BrowserCaptureTest, QqBrowserClientNameIsTheAddress) {
    const WindowId w = Browser("D:\\QQBrowser\\QQBrowser.exe", "QQBrowser_WidgetWin_1", "QQ - Start");
    const WindowId edit = Child(Child(w, "QQBrowserCoreToolbar"), "QQBrowserCoreRichEdit");
    // Here the address is the object's name and its value is empty, the reverse of the other
    // browsers.
    accessibility.SetWindowObject(edit).Add(kClient, "http://www.qq.com/", "");
    EXPECT_TRUE(Capture(w));
    ExpectResult(15, 0, "QQ - Start", "http://www.qq.com/");
}

TEST_F(BrowserCaptureTest, LiebaoAnd360ChromeOmniboxTitleBarOrOwnEditableText) {
    const WindowId liebao = Browser("D:\\liebao\\liebao.exe", "Chrome_WidgetWin_1", "Liebao - Home");
    const WindowId omnibox = Child(liebao, "Chrome_OmniboxView");
    // The value of the title bar object is the address. Its name "bar" is ignored, and the title
    // is the window text, which for kind 16 stays uncut.
    accessibility.SetWindowObject(omnibox).Add(kTitleBar, "bar", "www.liebao.cn");
    EXPECT_TRUE(Capture(liebao));
    ExpectResult(16, 0, "Liebao - Home", "www.liebao.cn");

    const WindowId chrome360 = Browser("D:\\360Chrome\\360chrome.exe", "Chrome_WidgetWin_1", "Hao - 360 Chrome");
    // With no omnibox child, the editable text of the window's own tree is read. Kind 21 does cut
    // its title, from "Hao - 360 Chrome" to "Hao".
    accessibility.SetWindowObject(chrome360).Add(kEditableText, "address", "hao.360.cn");
    EXPECT_TRUE(Capture(chrome360));
    ExpectResult(21, 1, "Hao", "hao.360.cn");
}

TEST_F(BrowserCaptureTest, TheWorldPaneOrEditableText) {
    const WindowId ie = Browser("D:\\TheWorld\\TheWorld.exe", "TheWorld_Frame", "World - Page");
    // Executable and frame class are the same in both halves; this child view alone decides
    // between method 0, with the pane's name as title, and method 1, with the whole window text.
    const WindowId view = Child(ie, "Internet Explorer_Server");
    accessibility.SetWindowObject(view).Add(kPane, "World", "http://www.ioage.com/");
    EXPECT_TRUE(Capture(ie));
    ExpectResult(17, 0, "World", "http://www.ioage.com/");

    const WindowId blink = Browser("D:\\TheWorld\\TheWorld.exe", "TheWorld_Frame", "Blink - Page");
    accessibility.SetWindowObject(blink).Add(kEditableText, "address", "www.ioage.com/blink");
    EXPECT_TRUE(Capture(blink));
    ExpectResult(17, 1, "Blink - Page", "www.ioage.com/blink");
}

TEST_F(BrowserCaptureTest, ThreeSixtySafeReadsItsEditText) {
    const WindowId w = Browser("D:\\360\\360se.exe", "360se6_Frame", "Hao123 - 360 Safe browser");
    // No accessibility object is attached anywhere, so the address can come from nothing but the
    // window text of this edit.
    Child(Child(w, "SmartUI.Win32.Toolbar"), "SmartUI.Win32.Edit", "http://www.hao123.com/");
    EXPECT_TRUE(Capture(w));
    ExpectResult(18, 0, "Hao123", "http://www.hao123.com/");
    EXPECT_EQ(windows.Log().size(), 4u); // the click that makes the edit
}

TEST_F(BrowserCaptureTest, SogouPaneOfItsAddressEdit) {
    const WindowId w = Browser("D:\\Sogou\\SogouExplorer.exe", "SE_SogouExplorerFrame", "Sogou - Sogou browser");
    // Four nested classes lead to the edit; the pane is attached to the innermost one, where the
    // capture has to arrive.
    const WindowId edit =
        Child(Child(Child(Child(w, "SE_TuotuoRebar"), "SE_TuotuoAddressbar"), "SE_TuotuoAddressbarComboBox"),
              "SE_TuotuoAddressbarEditCtrl");
    accessibility.SetWindowObject(edit).Add(kPane, "Sogou search - Sogou browser", "http://www.sogou.com/");
    EXPECT_TRUE(Capture(w));
    // The pane's name is cut like a window text: kind 19 titles end in the browser's name.
    ExpectResult(19, 0, "Sogou search", "http://www.sogou.com/");
}

TEST_F(BrowserCaptureTest, MaxthonViewsByMethod) {
    const WindowId ie = Browser("D:\\Maxthon\\Bin\\Maxthon.exe", "Maxthon3Cls_MainFrm", "Start - Maxthon 3");
    const WindowId view = Child(Child(ie, "Maxthon3Cls_BrowserView"), "Internet Explorer_Server");
    // The pane's name is cut for method 4, from "News - Maxthon" to "News".
    accessibility.SetWindowObject(view).Add(kPane, "News - Maxthon", "http://news.example.cn/");
    EXPECT_TRUE(Capture(ie));
    ExpectResult(20, 4, "News", "http://news.example.cn/");

    const WindowId text = Browser("D:\\Maxthon\\Bin\\Maxthon.exe", "Maxthon3Cls_MainFrm", "Home - Maxthon 3");
    // The view's own window text is an address already, so it is taken without any accessibility
    // object.
    Child(text, "Maxthon3Cls_BrowserView", "http://www.maxthon.cn/");
    EXPECT_TRUE(Capture(text));
    ExpectResult(20, 3, "Home", "http://www.maxthon.cn/");

    const WindowId walk = Browser("D:\\Maxthon\\Bin\\Maxthon.exe", "Maxthon3Cls_MainFrm", "Blank - Maxthon 3");
    // The text "Blank" is not an address, so the editable text inside the view's tree supplies
    // one. The method stays 3, since the same view was used.
    const WindowId blankView = Child(walk, "Maxthon3Cls_BrowserView", "Blank");
    accessibility.SetWindowObject(blankView).Add(kEditableText, "address", "about.blank.example");
    EXPECT_TRUE(Capture(walk));
    ExpectResult(20, 3, "Blank", "about.blank.example");

    // There is no child view at all, so the pane in the main window's own tree is the last resort,
    // reported as method 5.
    const WindowId bare = Browser("D:\\Maxthon\\Bin\\Maxthon.exe", "Maxthon3Cls_MainFrm", "Bare - Maxthon 3");
    accessibility.SetWindowObject(bare).Add(kPane, "Bare page", "http://bare.example/");
    EXPECT_TRUE(Capture(bare));
    ExpectResult(20, 5, "Bare page", "http://bare.example/");
}

TEST_F(BrowserCaptureTest, OlderMaxthonFindsTheViewOfItsProcess) {
    // Browser() would give each window its own process, but this case needs two top-level windows
    // sharing one, so process 555 is added by hand.
    windows.AddProcess(555, "D:\\Maxthon2\\Maxthon.exe");
    const WindowId frame = windows.AddTopLevel(555, "Maxthon2_Frame", "Frame");
    const WindowId view = Child(frame, "Internet Explorer_Server");
    const WindowId popup = windows.AddTopLevel(555, "Maxthon2_Popup", "Popup - Maxthon");
    accessibility.SetWindowObject(view).Add(kPane, "Maxthon 2 - page", "http://mx2.example/");
    // The captured popup has no view of its own. The view is found under the other top-level
    // window of process 555, so the title and address are those of the frame's page.
    EXPECT_TRUE(Capture(popup));
    // Method 2 keeps its title whole.
    ExpectResult(20, 2, "Maxthon 2 - page", "http://mx2.example/");
}

TEST_F(BrowserCaptureTest, UcBrowserEditableTextOfItsWindow) {
    const WindowId w = Browser("D:\\UCBrowser\\Application\\UCBrowser.exe", "UCBrowser_WidgetWin_0", "UC - Home");
    // The value of this object is the address; the title is the window text, uncut.
    accessibility.SetWindowObject(w).Add(kEditableText, "address", "www.uc.cn");
    EXPECT_TRUE(Capture(w));
    ExpectResult(22, 0, "UC - Home", "www.uc.cn");
}

TEST_F(BrowserCaptureTest, ProgramEmbeddingExplorerIsReadLikeExplorer) {
    const WindowId w = Browser("C:\\Tools\\helpviewer.exe", "HelpViewer", "Help");
    // The executable is not a known browser. The embedded view class alone makes this kind 1, and
    // its pane is then read as in Internet Explorer.
    const WindowId view = Child(Child(w, "Pane"), "Internet Explorer_Server");
    accessibility.SetWindowObject(view).Add(kPane, "Help topic", "file:///C:/help/topic.htm");
    EXPECT_TRUE(Capture(w));
    ExpectResult(1, 0, "Help topic", "file:///C:/help/topic.htm");
    EXPECT_EQ(result.executable, "C:\\Tools\\helpviewer.exe");
}

TEST_F(BrowserCaptureTest, UnknownProgramYieldsItsTitleAlone) {
    const WindowId w = Browser("/usr/bin/gedit", "Gedit", "notes.txt - gedit");
    // An editable text in an unknown program may be the user's own document, so its value must not
    // turn up as an address.
    accessibility.SetWindowObject(w).Add(kEditableText, "text", "some.text");
    EXPECT_TRUE(Capture(w));
    ExpectResult(0, 0, "notes.txt - gedit", "");
    EXPECT_EQ(result.executable, "/usr/bin/gedit");
}

TEST_F(BrowserCaptureTest, ExecutableWithoutAUsablePathIsRecordedButNotRecognised) {
    // The last argument marks the path as unusable. File name, window class and document would all
    // fit Firefox, yet the kind stays 0 and the text is merely recorded.
    windows.AddProcess(42, "\\Device\\HarddiskVolume9\\Firefox\\firefox.exe", false);
    const WindowId w = windows.AddTopLevel(42, "MozillaWindowClass", "Page - Mozilla Firefox");
    accessibility.SetWindowObject(w).Add(kDocument, "Page", "http://page.example/");

    EXPECT_TRUE(Capture(w));
    ExpectResult(0, 0, "Page - Mozilla Firefox", "");
    EXPECT_EQ(result.executable, "\\Device\\HarddiskVolume9\\Firefox\\firefox.exe");
    // Without a recognised browser the accessibility tree is not even asked.
    EXPECT_EQ(accessibility.Queries(), 0);
}

TEST_F(BrowserCaptureTest, WindowWithoutProcessYieldsItsTitleAlone) {
    // Process id 0 stands for no process. The Firefox class does not suffice for recognition, so
    // the title keeps the browser's name and the executable is empty.
    const WindowId w = windows.AddTopLevel(0, "MozillaWindowClass", "Orphan - Mozilla Firefox");
    EXPECT_TRUE(Capture(w));
    ExpectResult(0, 0, "Orphan - Mozilla Firefox", "");
    EXPECT_EQ(result.executable, "");
}

TEST_F(BrowserCaptureTest, NothingToCaptureIsFalse) {
    EXPECT_FALSE(Capture(0));
    const WindowId untitled = Browser("/usr/bin/xclock", "XClock", "");
    EXPECT_FALSE(Capture(untitled));
    // The executable is filled in even when the capture returns false for want of a title, so
    // callers must go by the return value and not by an empty result.
    EXPECT_EQ(result.executable, "/usr/bin/xclock");
    EXPECT_FALSE(Capture(9999)); // a window that has gone
}

TEST_F(BrowserCaptureTest, BrowserWithoutAccessibilityYieldsTheCutWindowText) {
    const WindowId w =
        Browser("C:\\Program Files\\Mozilla Firefox\\firefox.exe", "MozillaWindowClass", "Example - Mozilla Firefox");
    accessibility.SetWindowObject(w).Add(kDocument, "Example", "http://example.com/");
    // The document is in place but cannot be read. Recognition works from executable and class, so
    // kind, method and the cut title survive and the address alone is missing.
    accessibility.SetAvailable(false);
    EXPECT_TRUE(Capture(w));
    ExpectResult(11, 2, "Example", "");
}

TEST_F(BrowserCaptureTest, PageWithoutTitleTakesTheWindowText) {
    const WindowId w = Browser("C:\\Program Files\\Internet Explorer\\iexplore.exe", "IEFrame",
                               "http://example.com/blank.html - Windows Internet Explorer");
    const WindowId view = Child(w, "Internet Explorer_Server");
    // An empty name makes the title fall back to the window text, which is kept whole here,
    // browser name included.
    accessibility.SetWindowObject(view).Add(kPane, "", "http://example.com/blank.html");
    EXPECT_TRUE(Capture(w));
    ExpectResult(10, 0, "http://example.com/blank.html - Windows Internet Explorer", "http://example.com/blank.html");
}

TEST_F(BrowserCaptureTest, WindowClosingDuringTheWalkEndsWithoutAnAddress) {
    const WindowId w = Browser("C:\\Chrome\\chrome.exe", "Chrome_WidgetWin_1", "Closing - Google Chrome");
    auto& root = accessibility.SetWindowObject(w);
    // Twenty groups, each with an empty field, stand before the address, so ten answers cannot
    // reach it.
    for (int i = 0; i < 20; ++i)
        root.Add(kGrouping, "group " + std::to_string(i)).Add(kEditableText, "field", "");
    root.Add(kEditableText, "address", "closing.example");
    // After ten answers the tree falls silent and the window closes, in the middle of the walk.
    // The callback refers to w in this scope, so it must not outlive the test.
    accessibility.StopAnsweringAfter(10, [&] { windows.Close(w); });

    EXPECT_FALSE(Capture(w));
    EXPECT_EQ(result.address, "");
    // The window text is gone with the window, so there is no title and the capture is false; the
    // executable, learned before the walk, remains.
    EXPECT_EQ(result.title, "");
    EXPECT_EQ(result.executable, "C:\\Chrome\\chrome.exe");
    // The walk must stop once the window stops answering instead of trying each remaining object.
    EXPECT_LT(accessibility.Visited().size(), 10u);
}

TEST_F(BrowserCaptureTest, LongAddressesKeepUpTo511Characters) {
    // The beginning is 20 characters long, so the two addresses have exactly 300 and 600.
    const std::string address300 = "http://example.com/?" + std::string(280, 'q');
    const std::string address600 = "http://example.com/?" + std::string(580, 'q');
    const WindowId w = Browser("C:\\UC\\UCBrowser.exe", "UCBrowser_WidgetWin_0", "Long");
    auto& root = accessibility.SetWindowObject(w);
    auto& field = root.Add(kEditableText, "address", address300);
    EXPECT_TRUE(Capture(w));
    EXPECT_EQ(result.address, address300); // over 255 bytes: the store cuts it, not the capture

    // field refers to the object inside the tree, so the second capture of the same window reads
    // the new value; of its 600 characters 511 remain.
    field.value = address600;
    EXPECT_TRUE(Capture(w));
    EXPECT_EQ(result.address, address600.substr(0, 511));
}

TEST_F(BrowserCaptureTest, ResultIsZeroedBeforeEachCapture) {
    const WindowId w = Browser("C:\\UC\\UCBrowser.exe", "UCBrowser_WidgetWin_0", "First");
    accessibility.SetWindowObject(w).Add(kEditableText, "address", "first.example");
    EXPECT_TRUE(Capture(w));
    // This window has no address to write, so a leftover "first.example" in the shared result
    // would show up here.
    const WindowId plain = Browser("/usr/bin/xterm", "XTerm", "shell");
    EXPECT_TRUE(Capture(plain));
    ExpectResult(0, 0, "shell", "");
    EXPECT_EQ(result.executable, "/usr/bin/xterm");
}

// The steps of a copy with keys that copied something: the window to the front, the clipboard
// read before, Ctrl+L and Ctrl+C under the busy flag, the clipboard read once after, Escape.
std::vector<std::string> KeyCopySteps(WindowId window) {
    // No pause is listed because the window is active at once and the clipboard changes on the
    // first Ctrl+C. Ctrl is released between the two combinations, so each one stands alone.
    return {"activate " + std::to_string(window),
            "clipboard read",
            "key 0x11 down busy",
            "key 0x4C down busy",
            "key 0x4C up busy",
            "key 0x11 up busy",
            "key 0x11 down busy",
            "key 0x43 down busy",
            "key 0x43 up busy",
            "key 0x11 up busy",
            "clipboard read",
            "key 0x1B down busy",
            "key 0x1B up busy"};
}

// Chromium and the browsers built on it, started without an assistive technology, show no tree
// below their window: the address comes from the address bar, copied with keys.
TEST_F(BrowserCaptureTest, ChromiumFamilyWithoutAPageTreeCopiesItsAddressBar) {
    accessibility.SetExposesWebDocuments(true);
    struct Case {
        const char* executable;
        const char* windowText;
        const char* title;
    };
    // The texts for Chromium and Google Chrome lose the browser's name, while those for Brave,
    // Edge and Vivaldi come back whole. The Edge text holds a zero-width space before " Edge",
    // which must be kept as well.
    const Case cases[] = {
        {"/usr/lib/chromium/chromium", "Café - Chromium", "Café"},
        {"/opt/google/chrome/chrome", "Café - Google Chrome", "Café"},
        {"/opt/brave.com/brave/brave", "Café - Brave", "Café - Brave"},
        {"/opt/microsoft/msedge/msedge", "Café - Microsoft\u200b Edge", "Café - Microsoft\u200b Edge"},
        {"/opt/vivaldi/vivaldi-bin", "Café - Vivaldi", "Café - Vivaldi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        // The whole log is compared below, so the steps of the previous browser have to go first.
        windows.Log().clear();
        const WindowId w = Browser(c.executable, "Chromium", c.windowText);
        // A window object with nothing below it: the walk finds no address, which is what leads to
        // the keys.
        accessibility.SetWindowObject(w);
        desktop.clipboard = "earlier text";
        desktop.copyResult = "https://example.com/caf%C3%A9?q=1";

        EXPECT_TRUE(Capture(w));
        EXPECT_EQ(result.address, "https://example.com/caf%C3%A9?q=1");
        EXPECT_EQ(result.title, c.title);
        EXPECT_EQ(windows.Log(), KeyCopySteps(w));
        EXPECT_FALSE(InputBusy());
    }
}

// What the copy leaves on the clipboard is taken only when it is new and is an address: the
// user's own clipboard text, or a search typed into the address bar, is not a link.
TEST_F(BrowserCaptureTest, AddressBarCopyTakesOnlyANewAddress) {
    accessibility.SetExposesWebDocuments(true);
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::optional<std::string> copied;
        std::string address;
    };
    // 20 characters plus 600 make 620, of which the first 511 are expected.
    const std::string long600 = "https://example.com/" + std::string(600, 'x');
    // Text equal to the old clipboard is refused even when it is a valid address, since it cannot
    // be told from a copy that did nothing. A bare host is refused for lack of a scheme, while
    // "about:blank" and a file address pass.
    const Case cases[] = {
        {"nothing copied", "my secret password", std::nullopt, ""},
        {"copied the same text", "https://example.com/", "https://example.com/", ""},
        {"a search, not an address", std::nullopt, "velkin links", ""},
        {"a host without a scheme", std::nullopt, "example.com/path", ""},
        {"an internal page", "x", "about:blank", "about:blank"},
        {"a local file", "x", "file:///tmp/a%20b.html", "file:///tmp/a%20b.html"},
        {"a long address", std::nullopt, long600, long600.substr(0, 511)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowId w = Browser("/usr/lib/chromium/chromium", "Chromium", "Page - Chromium");
        accessibility.SetWindowObject(w);
        // The desktop lives through all rounds, so both fields are set each time; a case without a
        // copy would otherwise inherit the last one.
        desktop.clipboard = c.before;
        desktop.copyResult = c.copied;
        Capture(w);
        EXPECT_EQ(result.address, c.address);
        EXPECT_FALSE(InputBusy());
    }
}

// The copy waits for the browser's answer a bounded time, in short pauses, sending Ctrl+C again
// now and then (one sent before the address bar had the focus copied nothing), then gives up.
TEST_F(BrowserCaptureTest, AddressBarCopyWaitsABoundedTimeForTheClipboard) {
    const WindowId w = Browser("/usr/lib/chromium/chromium", "Chromium", "Page - Chromium");
    accessibility.SetWindowObject(w);
    desktop.clipboard = "mine";
    EXPECT_EQ(CopyAddressWithKeys(windows, desktop, w, 500), "");
    const auto& log = windows.Log();
    // The limit of 500 ms is spent in pauses of 20 ms: 500 / 20 = 25.
    EXPECT_EQ(std::count(log.begin(), log.end(), "pause 20"), 25);
    // One first Ctrl+C and two repeats fit into the 500 ms. Ctrl+L is not repeated.
    EXPECT_EQ(std::count(log.begin(), log.end(), "key 0x43 down busy"), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "key 0x4C down busy"), 1);
    // Escape is sent after giving up too, so the address bar is left in the same way as after a
    // success.
    EXPECT_EQ(log.back(), "key 0x1B up busy");
    EXPECT_FALSE(InputBusy());
}

// A browser that takes Ctrl+L late copies nothing on the first Ctrl+C: a later one, sent while
// the copy still waits, gives the address.
TEST_F(BrowserCaptureTest, AddressBarCopyResentUntilTheBrowserCopies) {
    const WindowId w = Browser("/usr/lib/chromium/chromium", "Chromium", "Page - Chromium");
    desktop.copyResult = "https://late.example/";
    // The first two Ctrl+C do nothing and the third copies. The count of 3 below also shows that
    // the repeats stop as soon as the address arrives.
    desktop.copiesIgnored = 2;
    EXPECT_EQ(CopyAddressWithKeys(windows, desktop, w, 1500), "https://late.example/");
    const auto& log = windows.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "key 0x43 down busy"), 3);
    EXPECT_EQ(log.back(), "key 0x1B up busy");
}

// Keys wait until the window is the active one, and go nowhere when it never becomes so.
TEST_F(BrowserCaptureTest, AddressBarKeysOnlyOnceTheWindowIsActive) {
    const WindowId w = Browser("/usr/lib/chromium/chromium", "Chromium", "Page - Chromium");
    desktop.copyResult = "https://late.example/";
    windows.SetActivationDelay(3);
    EXPECT_EQ(CopyAddressWithKeys(windows, desktop, w), "https://late.example/");
    auto& log = windows.Log();
    const auto firstKey =
        std::find_if(log.begin(), log.end(), [](const std::string& s) { return s.starts_with("key"); });
    // Counted up to the first key, so pauses of the clipboard wait do not mix in. A delay of 3
    // costs two pauses before the window is active.
    EXPECT_EQ(std::count(log.begin(), firstKey, "pause 20"), 2);

    log.clear();
    // The first copy left its address on the clipboard; clearing it gives the second half a fresh
    // start.
    desktop.clipboard = std::nullopt;
    const WindowId other = Browser("/usr/lib/chromium/chromium", "Chromium", "Other - Chromium");
    // With -1 the window does not become active at all, so the copy has to give up before its
    // first key.
    windows.SetActivationDelay(-1);
    EXPECT_EQ(CopyAddressWithKeys(windows, desktop, other), "");
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.starts_with("key"); }), 0);
    // The wait for activation ends after 50 pauses of 20 ms, which is one second.
    EXPECT_EQ(std::count(log.begin(), log.end(), "pause 20"), 50);
    EXPECT_FALSE(InputBusy());
}

// A page the tree shows, and a browser that is not built on Chromium, get no keys.
TEST_F(BrowserCaptureTest, NoKeysWhereTheTreeGivesTheAddressOrTheBrowserIsNotChromium) {
    accessibility.SetExposesWebDocuments(true);
    const WindowId chromium = Browser("/usr/lib/chromium/chromium", "Chromium", "Docs - Chromium");
    accessibility.SetWindowObject(chromium).Add(kGrouping).Add(kDocument, "Docs", "https://docs.example.org/");
    // A deliberately wrong address: if keys were sent although the tree has the document, this
    // would come back instead.
    desktop.copyResult = "https://wrong.example/";
    EXPECT_TRUE(Capture(chromium));
    EXPECT_EQ(result.address, "https://docs.example.org/");

    const WindowId firefox = Browser("/usr/lib/firefox-esr/firefox-esr", "Firefox-esr", "Docs - Mozilla Firefox");
    // The same bare tree that makes Chromium use keys. Firefox must return no address instead, and
    // the empty log covers both captures.
    accessibility.SetWindowObject(firefox);
    EXPECT_TRUE(Capture(firefox));
    EXPECT_EQ(result.address, "");
    EXPECT_TRUE(windows.Log().empty());
}

// The last part of the path is compared as a whole and without regard to case, so "Vivaldi-Bin"
// matches but "chromiumx" and "chromium.sh" do not. A matching directory name does not count, a
// path ending in "/" has no name to match, and the Windows path is refused.
TEST(AddressBarKeys, ChromiumBasedBrowsersByTheirExecutables) {
    for (const char* yes :
         {"/usr/lib/chromium/chromium", "/usr/bin/chromium-browser", "/opt/google/chrome/chrome", "google-chrome",
          "/opt/brave.com/brave/brave", "/usr/bin/brave-browser", "/opt/microsoft/msedge/msedge",
          "/usr/bin/microsoft-edge-stable", "/opt/vivaldi/vivaldi-bin", "/usr/lib/x86_64-linux-gnu/opera/opera",
          "/opt/Vivaldi/Vivaldi-Bin"})
        EXPECT_TRUE(FocusesAddressBarOnCtrlL(yes)) << yes;
    for (const char* no : {"/usr/lib/firefox-esr/firefox-esr", "/usr/bin/chromium.sh", "/opt/chromium-tools/lint", "",
                           "/usr/bin/", "chromiumx", "/usr/bin/velkin", "C:\\Chrome\\chrome.exe"})
        EXPECT_FALSE(FocusesAddressBarOnCtrlL(no)) << no;
}

} // namespace
} // namespace velkin
