#include "capture/BrowserDesktopEntries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace velkin {
namespace {

namespace fs = std::filesystem;

struct ExecCase {
    const char* exec;
    const char* program;
};
void PrintTo(const ExecCase& c, std::ostream* out) {
    *out << "Exec=" << c.exec;
}

class ExecProgramTest : public testing::TestWithParam<ExecCase> {};

TEST_P(ExecProgramTest, FindsTheProgramAnEntryStarts) {
    EXPECT_EQ(ExecProgram(GetParam().exec), GetParam().program);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExecProgramTest,
    testing::Values(ExecCase{"/usr/bin/chromium %U", "/usr/bin/chromium"}, ExecCase{"firefox-esr %u", "firefox-esr"},
                    ExecCase{"\"/opt/My Browser/browser\" --new-window %U", "/opt/My Browser/browser"},
                    ExecCase{"\"/opt/quote\\\"d/app\"", "/opt/quote\"d/app"},
                    ExecCase{"env GDK_BACKEND=x11 LANG=C /opt/app/run --flag", "/opt/app/run"},
                    ExecCase{"/usr/bin/env BAMF=1 vivaldi", "vivaldi"}, ExecCase{"  spaced   %F", "spaced"},
                    ExecCase{"", ""}, ExecCase{"env ONLY=1", ""}));

// Desktop entry folders of a test's own, in a fresh temporary folder.
class DesktopEntryIconTest : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root = fs::temp_directory_path() / ("velkin-entries-" + std::to_string(random()));
        fs::create_directories(root / "home/applications");
        fs::create_directories(root / "system/applications/vendor");
        fs::create_directories(root / "bin");
        folders = {root / "home/applications", root / "system/applications"};
    }
    void TearDown() override { fs::remove_all(root); }

    void Write(const fs::path& file, const std::string& text) {
        std::ofstream out(file);
        out << text;
    }
    fs::path Program(const std::string& name) {
        const fs::path file = root / "bin" / name;
        Write(file, "#!/bin/sh\n");
        return file;
    }

    fs::path root;
    std::vector<fs::path> folders;
};

TEST_F(DesktopEntryIconTest, EntryNamingTheExecutableGivesItsIcon) {
    const fs::path browser = Program("browser-bin");
    Write(root / "system/applications/other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\nIcon=other\n");
    Write(root / "system/applications/vendor/browser.desktop",
          "[Desktop Entry]\nName=Browser\nExec=" + browser.string() +
              " %U\nIcon=web-browser\n"
              "[Desktop Action new]\nExec=" +
              browser.string() + " --new\nIcon=wrong-group\n");
    EXPECT_EQ(FindDesktopEntryIcon(browser.string(), folders), "web-browser");
}

TEST_F(DesktopEntryIconTest, SameFileNameOrALinkToTheExecutableMatches) {
    // A wrapper in /usr/bin with the same name as the real program elsewhere.
    Write(root / "system/applications/chromium.desktop", "[Desktop Entry]\nExec=/usr/bin/chromium %U\nIcon=chromium\n");
    EXPECT_EQ(FindDesktopEntryIcon("/usr/lib/chromium/chromium", folders), "chromium");

    const fs::path real = Program("real-program");
    fs::create_symlink(real, root / "bin/launcher");
    Write(root / "system/applications/linked.desktop",
          "[Desktop Entry]\nExec=" + (root / "bin/launcher").string() + "\nIcon=" + (root / "pic.png").string() + "\n");
    EXPECT_EQ(FindDesktopEntryIcon(real.string(), folders), (root / "pic.png").string());
}

TEST_F(DesktopEntryIconTest, BareProgramNameIsLookedUpInPath) {
    const fs::path real = Program("real-tool");
    fs::create_symlink(real, root / "bin/tool-alias");
    Write(root / "system/applications/tool.desktop", "[Desktop Entry]\r\nExec=tool-alias %f\r\nIcon=tool-icon\r\n");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (root / "bin").c_str(), 1);
    const std::string icon = FindDesktopEntryIcon(real.string(), folders);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(icon, "tool-icon");
}

TEST_F(DesktopEntryIconTest, TheUsersOwnEntriesComeFirstAndHiddenOnesDoNotCount) {
    const fs::path app = Program("app");
    Write(root / "home/applications/app.desktop", "[Desktop Entry]\nExec=" + app.string() + "\nIcon=user-choice\n");
    Write(root / "system/applications/app.desktop", "[Desktop Entry]\nExec=" + app.string() + "\nIcon=system-choice\n");
    EXPECT_EQ(FindDesktopEntryIcon(app.string(), folders), "user-choice");

    Write(root / "home/applications/app.desktop", "[Desktop Entry]\nExec=" + app.string() + "\nHidden=true\nIcon=x\n");
    EXPECT_EQ(FindDesktopEntryIcon(app.string(), folders), "system-choice");
}

TEST_F(DesktopEntryIconTest, NoEntryMeansNoIcon) {
    Write(root / "system/applications/other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\nIcon=other\n");
    Write(root / "system/applications/broken.desktop", "not an entry at all\n\n=\n[Desktop Entry\nExec\n");
    EXPECT_EQ(FindDesktopEntryIcon("/usr/bin/unlisted", folders), "");
    EXPECT_EQ(FindDesktopEntryIcon("", folders), "");
    EXPECT_EQ(FindDesktopEntryIcon("/usr/bin/other", {root / "missing"}), "");
}

TEST(DesktopEntryFoldersTest, FollowTheXdgDataVariables) {
    const auto saved = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::string(v) : std::string("\x01");
    };
    const std::string home = saved("XDG_DATA_HOME"), dirs = saved("XDG_DATA_DIRS");
    setenv("XDG_DATA_HOME", "/data/home", 1);
    setenv("XDG_DATA_DIRS", "/a:/b/share", 1);
    EXPECT_EQ(DesktopEntryFolders(),
              (std::vector<fs::path>{"/data/home/applications", "/a/applications", "/b/share/applications"}));
    unsetenv("XDG_DATA_DIRS");
    const auto defaults = DesktopEntryFolders();
    ASSERT_EQ(defaults.size(), 3u);
    EXPECT_EQ(defaults[1], fs::path("/usr/local/share/applications"));
    EXPECT_EQ(defaults[2], fs::path("/usr/share/applications"));
    for (const auto& [name, value] : {std::pair{"XDG_DATA_HOME", home}, std::pair{"XDG_DATA_DIRS", dirs}}) {
        if (value == "\x01")
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
}

} // namespace
} // namespace velkin
