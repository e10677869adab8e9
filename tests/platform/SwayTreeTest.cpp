// Sway's layout tree as its IPC gives it (replies captured from sway 1.7 running headless),
// read into the windows the Wayland window backend answers from.

#include "platform/wayland/SwayTree.h"
#include "tests/support/Slurp.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

std::string Fixture(const std::string& name) {
    return testing::Slurp(std::string(VELKIN_TEST_DATA) + "/sway/" + name);
}

struct Expected {
    std::int64_t id;
    bool focused;
    bool visible;
    std::string title;
    ScreenArea rect;
    ScreenArea windowRect;
};

TEST(ParseSwayTree, ViewsOfRealTrees) {
    const std::uint32_t chromium = 29949;
    const std::string hello = "Hello T - Chromium";
    // Chromium read the title of a data: page without a charset as Latin-1; sway passes it on.
    const std::string second = "Second \xC3\xA2\xE2\x82\xAC\xE2\x80\x9C caf\xC3\x83\xC2\xA9 & \"quotes\" - Chromium";
    const struct {
        const char* file;
        std::vector<Expected> windows;
    } cases[] = {
        {"one_window.json", {{5, true, true, hello, {0, 25, 1280, 775}, {2, 0, 1276, 773}}}},
        {"two_windows_side_by_side.json",
         {{6, true, true, second, {0, 25, 640, 775}, {2, 0, 636, 773}},
          {5, false, true, hello, {640, 25, 640, 775}, {2, 0, 636, 773}}}},
        // The focused one first, though the tree lists it later.
        {"two_windows_right_focused.json",
         {{5, true, true, hello, {640, 25, 640, 775}, {2, 0, 636, 773}},
          {6, false, true, second, {0, 25, 640, 775}, {2, 0, 636, 773}}}},
        // The other window floats on a hidden workspace.
        {"floating_and_hidden.json",
         {{6, true, true, second, {0, 25, 1280, 775}, {2, 0, 1276, 773}},
          {5, false, false, hello, {131, 31, 1018, 738}, {0, 0, 1018, 738}}}},
        // An empty workspace has the focus: no window does.
        {"scratchpad_nothing_focused.json",
         {{6, false, false, second, {320, 100, 640, 600}, {0, 0, 640, 600}},
          {5, false, false, hello, {131, 31, 1018, 738}, {0, 0, 1018, 738}}}},
    };
    for (const auto& c : cases) {
        const std::string json = Fixture(c.file);
        ASSERT_FALSE(json.empty()) << c.file;
        const std::vector<SwayWindow> windows = ParseSwayTree(json);
        ASSERT_EQ(windows.size(), c.windows.size()) << c.file;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const SwayWindow& w = windows[i];
            const Expected& e = c.windows[i];
            EXPECT_EQ(w.id, e.id) << c.file << " #" << i;
            EXPECT_EQ(w.pid, chromium) << c.file << " #" << i;
            EXPECT_EQ(w.appId, "chromium") << c.file << " #" << i;
            EXPECT_EQ(w.title, e.title) << c.file << " #" << i;
            EXPECT_EQ(w.focused, e.focused) << c.file << " #" << i;
            EXPECT_EQ(w.visible, e.visible) << c.file << " #" << i;
            EXPECT_EQ(w.rect, e.rect) << c.file << " #" << i;
            EXPECT_EQ(w.windowRect, e.windowRect) << c.file << " #" << i;
        }
    }
}

TEST(ParseSwayTree, ReplyThatIsNoTree) {
    for (const char* text : {"", "[", "[]", "{\"id\": 1}", "{\"nodes\": 3}", "null"})
        EXPECT_TRUE(ParseSwayTree(text).empty()) << text;
    // A truncated reply is no tree, though its start names a window.
    const std::string whole = Fixture("one_window.json");
    EXPECT_TRUE(ParseSwayTree(whole.substr(0, whole.size() - 20)).empty());
}

TEST(SwayCommandSucceeded, RealReplies) {
    EXPECT_TRUE(SwayCommandSucceeded("[\n  {\n    \"success\": true\n  }\n]"));
    EXPECT_FALSE(SwayCommandSucceeded(
        "[\n  {\n    \"success\": false,\n    \"parse_error\": false,\n    \"error\": \"No matching node.\"\n  }\n]"));
    EXPECT_FALSE(SwayCommandSucceeded("[{\"success\": true}, {\"success\": false}]"));
    EXPECT_FALSE(SwayCommandSucceeded("[]"));
    EXPECT_FALSE(SwayCommandSucceeded(""));
}

} // namespace
} // namespace velkin
