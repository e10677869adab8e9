/*
 * Checks how a browser's executable path becomes a numeric code, and how the stored path, the icon
 * and the menu rows follow from that code. The registry works on the fixture's own lists, so a
 * test can fill them beforehand, as a saved configuration would, and read them after a call.
 * Registering comes first: it files the path under a known kind or appends it to the custom list,
 * and the icon and menu calls then read what it left.
 */
#include "capture/BrowserRegistry.h"
#include "config/BrowserLists.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

// The registry over lists of its own, pictures from a table instead of the desktop entries.
class BrowserRegistryTest : public testing::Test {
protected:
    // Returns the section and number it was asked for, so an expected text such as "BROWSER 12"
    // shows exactly which language entry the menu requested.
    static std::string Text(int number, std::string_view section) {
        return std::string(section) + " " + std::to_string(number);
    }

    // Declared before the registry because members are initialised in order: the registry is built
    // on these lists, and its look-up function writes to iconLookups.
    BrowserLists lists;
    std::vector<std::string> iconLookups;
    // Only paths ending in "brave" have a picture here. The empty string stands for a program
    // without one.
    BrowserRegistry registry{lists, [this](const std::string& executable) {
                                 iconLookups.push_back(executable);
                                 return executable.ends_with("brave") ? std::string("brave-browser") : std::string();
                             }};
};

TEST_F(BrowserRegistryTest, KnownKindsStoreTheirPath) {
    EXPECT_EQ(registry.RegisterBrowser(13, "/usr/lib/chromium/chromium"), 13);
    EXPECT_EQ(registry.RegisterBrowser(11, "C:\\Firefox\\firefox.exe"), 11);
    EXPECT_EQ(registry.RegisterBrowser(13, "/opt/google/chrome/chrome"), 13); // the latest seen wins
    // A known kind's path sits at its code minus 10: 13 goes to index 3 and 11 to index 1.
    EXPECT_EQ(lists.known[3], "/opt/google/chrome/chrome");
    EXPECT_EQ(lists.known[1], "C:\\Firefox\\firefox.exe");
    EXPECT_EQ(registry.BrowserExecutable(13), "/opt/google/chrome/chrome");
    EXPECT_EQ(registry.BrowserExecutable(22), "");
    EXPECT_TRUE(lists.custom.empty());
    EXPECT_TRUE(iconLookups.empty());
}

TEST_F(BrowserRegistryTest, PathsShorterThanThreeCharactersAreRefused) {
    // The length rule holds for known kinds as well as custom ones, and 0 is the code for a
    // refusal.
    EXPECT_EQ(registry.RegisterBrowser(13, ""), 0);
    EXPECT_EQ(registry.RegisterBrowser(0, "/x"), 0);
    EXPECT_EQ(registry.RegisterBrowser(0, "/xy"), 100);
}

TEST_F(BrowserRegistryTest, CustomBrowsersKeepTheirNumber) {
    EXPECT_EQ(registry.RegisterBrowser(0, "/opt/brave.com/brave/brave"), 100);
    // Kind 1 is numbered like kind 0. The code is 100 plus the position in the custom list, so
    // this second entry gets 101.
    EXPECT_EQ(registry.RegisterBrowser(1, "C:\\Tools\\HelpViewer.exe"), 101);
    EXPECT_EQ(registry.RegisterBrowser(0, "/usr/bin/gedit"), 102);
    // The same executable again, whatever the case, gets the same code.
    EXPECT_EQ(registry.RegisterBrowser(0, "C:\\TOOLS\\helpviewer.EXE"), 101);
    EXPECT_EQ(registry.RegisterBrowser(0, "/opt/brave.com/brave/brave"), 100);
    EXPECT_EQ(lists.custom,
              (std::vector<std::string>{"/opt/brave.com/brave/brave", "C:\\Tools\\HelpViewer.exe", "/usr/bin/gedit"}));
    EXPECT_EQ(registry.BrowserExecutable(101), "C:\\Tools\\HelpViewer.exe");
    EXPECT_EQ(registry.BrowserExecutable(103), "");
    // Each new program's picture is looked up once, when it is first registered.
    EXPECT_EQ(iconLookups.size(), 3u);
}

TEST_F(BrowserRegistryTest, ListsReadBackFromTheConfigurationGoOnNumbering) {
    lists.custom = {"/usr/bin/first", "/usr/bin/second"};
    EXPECT_EQ(registry.RegisterBrowser(0, "/usr/bin/second"), 101);
    EXPECT_EQ(registry.RegisterBrowser(0, "/usr/bin/third"), 102);
}

TEST_F(BrowserRegistryTest, CodesStayWithinEightBits) {
    for (int i = 0; i < BrowserRegistry::kMaxCustomBrowsers; ++i)
        ASSERT_EQ(registry.RegisterBrowser(0, "/usr/bin/program" + std::to_string(i)), 100 + i);
    // The loop used up codes 100 to 255, which is 156 entries. One more would not fit in eight
    // bits and is refused, yet a program already in the full list still gets its code back, as the
    // next line shows.
    EXPECT_EQ(registry.RegisterBrowser(0, "/usr/bin/one-too-many"), 0);
    EXPECT_EQ(registry.RegisterBrowser(0, "/usr/bin/program155"), 255);
    EXPECT_EQ(lists.custom.size(), 156u);
}

TEST_F(BrowserRegistryTest, IconsByCode) {
    lists.custom = {"/usr/bin/from-last-run"};
    const BrowserKind brave = registry.RegisterBrowser(0, "/opt/brave.com/brave/brave");
    const BrowserKind gedit = registry.RegisterBrowser(0, "/usr/bin/gedit");
    for (const BrowserKind code : {0, 1, 9, 23, 99})
        EXPECT_EQ(registry.BrowserIcon(code), 18) << code;
    // Known kinds map to pictures 24 (10 + 14) to 36 (22 + 14), so the first appended picture is
    // number 37.
    for (BrowserKind code = 10; code <= 22; ++code)
        EXPECT_EQ(registry.BrowserIcon(code), code + 14) << code;
    // Appended pictures are numbered by the pictures found, not by code: brave has code 101,
    // behind the entry from the last run, but the first picture, 37.
    EXPECT_EQ(registry.BrowserIcon(brave), 37);
    EXPECT_EQ(registry.AppendedPicture(37), "brave-browser");
    EXPECT_EQ(registry.BrowserIcon(gedit), 18); // no desktop entry picture
    EXPECT_EQ(registry.BrowserIcon(100), 18);   // read back from the configuration: no picture
    EXPECT_EQ(registry.BrowserIcon(150), 18);
    EXPECT_EQ(registry.AppendedPicture(36), "");
    EXPECT_EQ(registry.AppendedPicture(38), "");
}

TEST_F(BrowserRegistryTest, MenuListsDefaultKnownThenCustomBrowsers) {
    lists.known[11] = "C:\\360Chrome\\360chrome.exe";
    lists.known[3] = "/usr/lib/chromium/chromium";
    lists.custom = {"/usr/bin/from-last-run", "", "C:\\Tools\\HelpViewer.exe"};
    registry.RegisterBrowser(0, "/opt/brave.com/brave/brave");

    // Commands count the rows that are shown, while codes keep their list position. The empty
    // entry therefore uses up code 101 but no command, and code 102 follows directly on 32505.
    const auto menu = registry.BrowserMenu(Text);
    ASSERT_EQ(menu.size(), 6u);
    const auto expect = [&](std::size_t i, int command, BrowserKind code, const std::string& text, int image) {
        EXPECT_EQ(menu[i].command, command) << i;
        EXPECT_EQ(menu[i].code, code) << i;
        EXPECT_EQ(menu[i].text, text) << i;
        EXPECT_EQ(menu[i].image, image) << i;
    };
    expect(0, 32501, 0, "MENU 26", 18);
    // Chromium runs under Chrome's kind, but is named for itself.
    expect(1, 32502, 13, "Chromium", 27);
    // Index 11 is kind 21, whose name is text 12 (the kind minus 9) and whose picture is 35 (the
    // kind plus 14).
    expect(2, 32503, 21, "BROWSER 12", 35);
    expect(3, 32504, 100, "from-last-run", 18);
    // The lost entry 101 offers nothing.
    expect(4, 32505, 102, "HelpViewer.exe", 18);
    expect(5, 32506, 103, "Brave", 37);
}

TEST_F(BrowserRegistryTest, MenuNamesEachBrowserAsItIsCalled) {
    const struct {
        const char* executable;
        BrowserKind code;
        const char* name; // the language text for a kind's own browser, else the brand
    } cases[] = {
        {"/opt/google/chrome/chrome", 13, "BROWSER 4"},
        {"/usr/bin/google-chrome", 13, "BROWSER 4"},
        {"/usr/lib/chromium/chromium", 13, "Chromium"},
        {"/usr/lib/chromium-browser/chromium-browser", 13, "Chromium"},
        {"/usr/lib/firefox-esr/firefox-esr", 11, "BROWSER 2"},
        {"/usr/lib/x86_64-linux-gnu/opera/opera", 14, "BROWSER 5"},
        {"/opt/brave.com/brave/brave", 100, "Brave"},
        {"/opt/microsoft/msedge/msedge", 100, "Microsoft Edge"},
        {"/opt/vivaldi/vivaldi-bin", 100, "Vivaldi"},
        {"/usr/bin/epiphany", 100, "epiphany"},
    };
    for (const auto& c : cases) {
        BrowserLists fresh;
        // A new registry for each case makes a custom browser start at 100 and puts it in row 1,
        // after the default. The custom cases also show that registering works with no look-up
        // function at all.
        BrowserRegistry one(fresh, nullptr);
        ASSERT_EQ(one.RegisterBrowser(KindFromExecutable(c.executable), c.executable), c.code) << c.executable;
        const auto menu = one.BrowserMenu(Text);
        ASSERT_EQ(menu.size(), 2u) << c.executable;
        EXPECT_EQ(menu[1].code, c.code) << c.executable;
        EXPECT_EQ(menu[1].text, c.name) << c.executable;
    }
}

TEST_F(BrowserRegistryTest, MenuOfAnEmptyRegistryHasDefaultAlone) {
    const auto menu = registry.BrowserMenu(Text);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].command, 32501);
    EXPECT_EQ(menu[0].text, "MENU 26");
}

} // namespace
} // namespace velkin
