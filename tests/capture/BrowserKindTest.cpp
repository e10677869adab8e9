#include "capture/BrowserKind.h"
#include "capture/BrowserText.h"
#include "capture/BrowserTitle.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

struct KindCase {
    const char* path;
    BrowserKind kind;
};
void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.path << " -> " << c.kind;
}

class KindFromExecutableTest : public testing::TestWithParam<KindCase> {};

TEST_P(KindFromExecutableTest, RecognisesTheFileName) {
    EXPECT_EQ(KindFromExecutable(GetParam().path), GetParam().kind) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KindFromExecutableTest,
    testing::Values(
        // The Windows names, any case.
        KindCase{"C:\\Program Files\\Internet Explorer\\iexplore.exe", 10},
        KindCase{"C:\\Program Files\\Mozilla Firefox\\firefox.exe", 11},
        KindCase{"C:\\Program Files\\Safari\\Safari.exe", 12},
        KindCase{"C:\\Users\\u\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe", 13},
        KindCase{"C:\\Program Files\\Opera\\Opera.exe", 14}, KindCase{"D:\\QQBrowser\\QQBrowser.exe", 15},
        KindCase{"D:\\liebao\\liebao.exe", 16}, KindCase{"D:\\TheWorld\\TheWorld.exe", 17},
        KindCase{"D:\\360\\360se6\\Application\\360se.exe", 18}, KindCase{"D:\\Sogou\\SogouExplorer.exe", 19},
        KindCase{"D:\\Maxthon\\Bin\\Maxthon.exe", 20},
        KindCase{"D:\\360Chrome\\Chrome\\Application\\360chrome.exe", 21},
        KindCase{"D:\\UCBrowser\\Application\\UCBrowser.exe", 22}, KindCase{"C:\\X\\IEXPLORE.EXE", 10},
        KindCase{"C:\\X\\opera.exe", 14},
        // The Linux names.
        KindCase{"/usr/lib/firefox/firefox", 11}, KindCase{"/usr/lib/firefox-esr/firefox-esr", 11},
        KindCase{"/opt/firefox/firefox-bin", 11}, KindCase{"/opt/google/chrome/chrome", 13},
        KindCase{"/usr/bin/google-chrome", 13}, KindCase{"/usr/lib/chromium/chromium", 13},
        KindCase{"/usr/lib/chromium-browser/chromium-browser", 13},
        KindCase{"/usr/lib/x86_64-linux-gnu/opera/opera", 14},
        // Everything else, and names without a folder.
        KindCase{"/usr/bin/brave-browser", 0}, KindCase{"/usr/bin/gedit", 0}, KindCase{"C:\\Windows\\notepad.exe", 0},
        KindCase{"firefox", 0}, KindCase{"chrome.exe", 0}, KindCase{"", 0}, KindCase{"/usr/bin/firefox.sh", 0}));

TEST(ExecutableFileNameTest, TakesWhatFollowsTheLastSeparator) {
    EXPECT_EQ(ExecutableFileName("/usr/lib/chromium/chromium"), "chromium");
    EXPECT_EQ(ExecutableFileName("C:\\Program Files\\Opera\\Opera.exe"), "Opera.exe");
    EXPECT_EQ(ExecutableFileName("plain"), "plain");
    EXPECT_EQ(ExecutableFileName("/folder/"), "");
}

TEST(BrowserNameFromExecutableTest, NamesTheBrowsersTheirFileNamesDoNotName) {
    EXPECT_EQ(BrowserNameFromExecutable("/usr/lib/chromium/chromium"), "Chromium");
    EXPECT_EQ(BrowserNameFromExecutable("/snap/bin/CHROMIUM"), "Chromium");
    EXPECT_EQ(BrowserNameFromExecutable("C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe"),
              "Microsoft Edge");
    // The kind's own browsers, and other programs, take their names elsewhere.
    for (const char* path : {"/opt/google/chrome/chrome", "/usr/lib/firefox/firefox", "/usr/bin/gedit", "", "/opt/"})
        EXPECT_EQ(BrowserNameFromExecutable(path), "") << path;
}

TEST(CutToCharsTest, CountsCharactersAndNeverSplitsOne) {
    EXPECT_EQ(CutToChars("abcdef", 3), "abc");
    EXPECT_EQ(CutToChars("abc", 10), "abc");
    // Two-, three- and four-byte characters each count once.
    EXPECT_EQ(CutToChars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    EXPECT_EQ(CutToChars("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 2), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(CutToChars("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
    // A broken sequence counts byte by byte and is not read past the end.
    EXPECT_EQ(CutToChars("\xE4\xB8", 1), "\xE4");
    EXPECT_EQ(CutToChars("\xE4\xB8", 5), "\xE4\xB8");
    EXPECT_EQ(CutToChars("", 5), "");
}

struct TitleCase {
    const char* title;
    const char* cut;
};
void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << '"' << c.title << '"';
}

class CutBrowserNameTest : public testing::TestWithParam<TitleCase> {};

TEST_P(CutBrowserNameTest, CutsBeforeTheCharacterThatPrecedesTheLastHyphen) {
    EXPECT_EQ(CutBrowserName(GetParam().title), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(Table, CutBrowserNameTest,
                         testing::Values(TitleCase{"Example Domain - Mozilla Firefox", "Example Domain"},
                                         TitleCase{"Pre-release notes - Chromium", "Pre-release notes"},
                                         TitleCase{"No browser name", "No browser name"}, TitleCase{"-Chromium", ""},
                                         TitleCase{"- Chromium", ""}, TitleCase{"a-b", ""}, TitleCase{"", ""},
                                         TitleCase{"\xE4\xB8\xAD\xE6\x96\x87 - Opera", "\xE4\xB8\xAD\xE6\x96\x87"},
                                         // Should the character before the hyphen be a long one, all of it goes.
                                         TitleCase{"ab\xC3\xA9-x", "ab"}));

TEST(TitleNamesBrowserTest, CoversTheBrowsersWhoseWindowTextEndsInTheirName) {
    for (const BrowserKind kind : {11, 13, 14, 18, 19, 21})
        EXPECT_TRUE(TitleNamesBrowser(kind, 0)) << kind;
    for (const BrowserKind kind : {0, 1, 10, 12, 15, 16, 17, 22, 100})
        EXPECT_FALSE(TitleNamesBrowser(kind, 0)) << kind;
    EXPECT_FALSE(TitleNamesBrowser(20, 2));
    EXPECT_TRUE(TitleNamesBrowser(20, 3));
    EXPECT_TRUE(TitleNamesBrowser(20, 5));
}

} // namespace
} // namespace velkin
