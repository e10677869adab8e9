#include "BrowserCaptureFixture.h"

namespace velkin {
namespace {

using namespace accessible_role;
using accessible_state::kInvisible;
using accessible_state::kUnavailable;

// Browsers as AT-SPI shows them on Linux: the showing web document of the window gives the
// address, scheme included, and its name the page title.
class BrowserPageTest : public BrowserCaptureFixture {
protected:
    void SetUp() override { accessibility.SetExposesWebDocuments(true); }

    // A Chromium window as its accessibility tree is laid out: the frame, the toolbar with the
    // address bar (no scheme), then the web contents with the page's document.
    FakeAccessibleNode& ChromiumWindow(WindowId w, const std::string& page, const std::string& address) {
        auto& frame = accessibility.SetWindowObject(w, kWindow, windows.Text(w));
        auto& panel = frame.Add(kPane).Add(kPane);
        auto& toolbar = panel.Add(kPane).Add(22, "toolbar");
        toolbar.Add(43, "Back", "", kUnavailable);
        toolbar.Add(43, "Home", "", kInvisible);
        toolbar.Add(kEditableText, "Address and search bar", address.substr(address.find("//") + 2));
        auto& contents = panel.Add(kPane);
        contents.Add(kPane, "sidebar", "", kInvisible).Add(kDocument, "Hidden side panel", "chrome://side/");
        return contents.Add(kDocument, page, address);
    }

    WindowId Chromium(const char* title) { return Browser("/usr/lib/chromium/chromium", "Chromium", title); }
};

TEST_F(BrowserPageTest, ChromiumDocumentGivesFullAddressAndTitle) {
    const WindowId w = Chromium("Velkin - Test - Page - Chromium");
    ChromiumWindow(w, "Velkin - Test - Page", "http://127.0.0.1:8765/page.html?q=1#top");

    EXPECT_TRUE(Capture(w));
    // The page title as the document names it: no browser name to cut off.
    ExpectResult(13, 0, "Velkin - Test - Page", "http://127.0.0.1:8765/page.html?q=1#top");
    EXPECT_EQ(result.executable, "/usr/lib/chromium/chromium");
    // The address bar's text is not read: the document has the whole address.
    const auto& visited = accessibility.Visited();
    EXPECT_EQ(std::count(visited.begin(), visited.end(), "Hidden side panel"), 0);
}

TEST_F(BrowserPageTest, BackgroundTabsArePassedOver) {
    const WindowId w = Browser("/usr/lib/firefox-esr/firefox-esr", "firefox-esr", "Shown — Mozilla Firefox");
    auto& tabs = accessibility.SetWindowObject(w, kWindow).Add(kGrouping, "tabs");
    tabs.Add(16, "tab 1", "", kInvisible).Add(kDocument, "Background", "https://background.example/");
    tabs.Add(16, "tab 2").Add(kDocument, "Shown", "https://shown.example/page");

    EXPECT_TRUE(Capture(w));
    ExpectResult(11, 0, "Shown", "https://shown.example/page");
}

TEST_F(BrowserPageTest, CustomBrowserThatExposesItsDocumentGivesTheAddress) {
    const WindowId w = Browser("/opt/brave.com/brave/brave", "Brave-browser", "News - Brave");
    ChromiumWindow(w, "News", "https://news.example.org/");
    EXPECT_TRUE(Capture(w));
    ExpectResult(0, 0, "News", "https://news.example.org/");
}

TEST_F(BrowserPageTest, PageWithoutTitleTakesTheCutWindowText) {
    const WindowId w = Chromium("127.0.0.1:8765/untitled.html - Chromium");
    ChromiumWindow(w, "", "http://127.0.0.1:8765/untitled.html");
    EXPECT_TRUE(Capture(w));
    ExpectResult(13, 0, "127.0.0.1:8765/untitled.html", "http://127.0.0.1:8765/untitled.html");
}

TEST_F(BrowserPageTest, DocumentStillWithoutAddressFallsBackToTheTables) {
    const WindowId w = Chromium("Loading - Chromium");
    ChromiumWindow(w, "Loading", "http://loading.example/").value = "";
    EXPECT_TRUE(Capture(w));
    // The address bar's text, as the walk for editable text finds it.
    ExpectResult(13, 2, "Loading", "loading.example/");
    // The walk goes through the window's object found for the page: one look-up.
    EXPECT_EQ(accessibility.WindowLookups(), 1);
}

TEST_F(BrowserPageTest, AddressesOver255BytesAreKeptAndOver511CharactersCut) {
    const std::string longAddress = "http://127.0.0.1:8765/long.html?" + std::string(300, 'x');
    const WindowId w = Chromium("Long - Chromium");
    auto& document = ChromiumWindow(w, "Long", longAddress);
    EXPECT_TRUE(Capture(w));
    EXPECT_EQ(result.address, longAddress);

    document.value = "http://127.0.0.1:8765/long.html?" + std::string(700, 'x');
    EXPECT_TRUE(Capture(w));
    EXPECT_EQ(result.address, document.value.substr(0, 511));
}

TEST_F(BrowserPageTest, ProgramWithoutAccessibilityYieldsItsTitle) {
    const WindowId w = Chromium("Quiet - Chromium");
    EXPECT_TRUE(Capture(w));
    ExpectResult(13, 2, "Quiet", "");
    EXPECT_EQ(accessibility.WindowLookups(), 1);
}

TEST_F(BrowserPageTest, WindowClosingDuringTheSearchYieldsNothing) {
    const WindowId w = Chromium("Closing - Chromium");
    ChromiumWindow(w, "Closing", "http://closing.example/");
    accessibility.StopAnsweringAfter(6, [&] { windows.Close(w); });
    EXPECT_FALSE(Capture(w));
    EXPECT_EQ(result.address, "");
    EXPECT_EQ(result.title, "");
    EXPECT_EQ(result.executable, "/usr/lib/chromium/chromium");
}

TEST_F(BrowserPageTest, FrozenProgramYieldsTheWindowTitle) {
    const WindowId w = Chromium("Frozen page - Chromium");
    ChromiumWindow(w, "Frozen page", "http://frozen.example/");
    // The window's object is found, then the program answers no more.
    accessibility.StopAnsweringAfter(1);
    EXPECT_TRUE(Capture(w));
    ExpectResult(13, 2, "Frozen page", "");
    // A program that stopped answering is not asked again in the same capture.
    EXPECT_EQ(accessibility.WindowLookups(), 1);
}

} // namespace
} // namespace velkin
