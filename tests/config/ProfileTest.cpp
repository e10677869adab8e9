/*
 * Checks the INI profile on disk and what rests on it: typed values, updater state, sync server
 * settings, the database choice and the browser lists. Tests put raw text in the file or call the
 * write functions, then read back through the free functions, or through ProfileFile where they
 * need a certain path or one save for several changes. Reads must turn missing or damaged data
 * into defaults, and writes must keep what they do not concern. The process-wide browser lists
 * differ: they are loaded once and then live in memory until saved.
 */
#include "config/Profile.h"
#include "config/BrowserLists.h"
#include "config/ConfigValues.h"
#include "config/ProfileFile.h"
#include "config/XdgPaths.h"
#include "tests/support/ConfigTestEnvironment.h"
#include "tests/support/Slurp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velkin {
namespace {

class ProfileTest : public ::testing::Test {
protected:
    ConfigTestEnvironment env;
    // Replaces the whole file without using the profile writer, so a test can store damaged forms
    // and knows exactly which bytes are there.
    void WriteProfile(const std::string& text) { ConfigTestEnvironment::WriteBytes(ProfilePath(), text); }
    std::string ProfileText() { return testing::Slurp(ProfilePath()); }
};

TEST_F(ProfileTest, LivesWhereTheEnvironmentSays) {
    EXPECT_EQ(ProfilePath(), env.Path("config") / "Velkin" / "Velkin.ini");
    EXPECT_EQ(UpdaterStatePath(), env.Path("config") / "Velkin" / "updater.ini");
    EXPECT_EQ(DataFolder(), env.Path("data") / "Velkin");
    EXPECT_EQ(PrivateTempFolder(), env.Path("cache") / "Velkin" / "tmp");

    ::setenv("XDG_CONFIG_HOME", "relative/path", 1); // ignored, as the XDG rules say
    // A different answer within the same process shows that the path is worked out from the
    // environment at each call and not remembered.
    EXPECT_EQ(ProfilePath(), env.Path("home") / ".config" / "Velkin" / "Velkin.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ProfilePath(), env.Path("home") / ".config" / "Velkin" / "Velkin.ini");
}

TEST_F(ProfileTest, MissingValuesYieldTheDefaults) {
    EXPECT_EQ(GetProfileInt("Config", "FirstRun", 0), 0);
    EXPECT_EQ(GetProfileInt("Config", "Port", 9358), 9358);
    EXPECT_EQ(GetProfileString("Config", "UiText"), "");
    EXPECT_EQ(GetProfileString("Config", "DataBase", "none"), "none");
    // Absent is nullopt, which keeps it apart from a value that is stored but empty.
    EXPECT_EQ(GetProfileBinary("Setting", "data"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(ProfileFolder())) << "reading makes nothing";
}

// The whole value must be decimal digits with at most a leading minus. Numbers above 2147483647
// are taken as 32-bit patterns, so 4294967295 gives -1, while 4294967296 no longer fits and gives
// the default. That default, 7, is none of the stored numbers, so falling back cannot be mistaken
// for parsing.
TEST_F(ProfileTest, IntegersAsWrittenOrDefault) {
    const struct {
        const char* stored;
        int expected;
    } cases[] = {
        {"9358", 9358},
        {"0", 0},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"4294967295", -1},
        {"-2147483648", INT32_MIN}, // a DWORD read into an int
        {"4294967296", 7},
        {"12abc", 7},
        {"", 7},
        {"0x10", 7},
        {"+5", 7},
        {"1e3", 7},
        {"99999999999999999999", 7},
    };
    for (const auto& c : cases) {
        WriteProfile(std::string("[Config]\nPort=") + c.stored + "\n");
        EXPECT_EQ(GetProfileInt("Config", "Port", 7), c.expected) << c.stored;
    }
}

TEST_F(ProfileTest, WritesRoundTripAndKeepEverythingElse) {
    WriteProfile("; kept comment\n[Config]\nPath=/opt/velkin/velkin\nJunk line\n[Other]\nx=1\n");
    ::chmod(ProfilePath().c_str(), 0644);
    ASSERT_TRUE(WriteProfileInt("Config", "FirstRun", 1));
    ASSERT_TRUE(WriteProfileString("Config", "DataBase", "/home/u/my notes.velkin"));
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string bytes("\x00\x01\xfe\xff", 4);
    ASSERT_TRUE(WriteProfileBinary("Setting", "data", bytes));

    EXPECT_EQ(GetProfileInt("Config", "FirstRun", 0), 1);
    EXPECT_EQ(GetProfileString("Config", "DataBase"), "/home/u/my notes.velkin");
    EXPECT_EQ(GetProfileBinary("Setting", "data"), bytes);
    EXPECT_EQ(GetProfileString("Config", "Path"), "/opt/velkin/velkin");
    EXPECT_EQ(GetProfileInt("Other", "x", 0), 1);
    const std::string text = ProfileText();
    EXPECT_NE(text.find("; kept comment\n"), std::string::npos);
    EXPECT_NE(text.find("Junk line\n"), std::string::npos);
    EXPECT_NE(text.find("data=0001feff"), std::string::npos) << "binary values are hexadecimal";

    // The write went through a temporary file that is gone; the file kept its mode.
    for (const auto& entry : std::filesystem::directory_iterator(ProfileFolder()))
        EXPECT_EQ(entry.path().filename(), "Velkin.ini");
    struct stat st {};
    ASSERT_EQ(::stat(ProfilePath().c_str(), &st), 0);
    // Since the content arrives by way of another file, the old mode has to be carried over, or
    // 0644 would change at the first save.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ProfileTest, ANewProfileIsTheUsersOwn) {
    ASSERT_TRUE(WriteProfileInt("Config", "FirstRun", 1));
    struct stat st {};
    ASSERT_EQ(::stat(ProfilePath().c_str(), &st), 0);
    // Under the common umask 022, plain creation would give 0644 for the file and 0755 for the
    // folder, so these modes have to be asked for.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(ProfileFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProfileTest, DamagedBinaryValuesReadAsAbsent) {
    // An odd number of digits, letters beyond f, a blank or a 0x prefix each spoil the whole
    // value; no part that could be decoded is returned.
    for (const char* stored : {"abc", "zz", "00 11", "0x00", "0g"}) {
        WriteProfile(std::string("[Setting]\ndata=") + stored + "\n");
        EXPECT_EQ(GetProfileBinary("Setting", "data"), std::nullopt) << stored;
    }
    WriteProfile("[Setting]\ndata=\n");
    EXPECT_EQ(GetProfileBinary("Setting", "data"), std::string());
}

TEST_F(ProfileTest, ABinaryGarbageFileReadsAsDefaultsAndSurvivesAWrite) {
    std::string garbage;
    // 7919 is odd, so each run of 256 steps yields every byte value once, zero bytes, line ends
    // and brackets among them, and the file holds 16 such runs.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919) % 256);
    WriteProfile(garbage);
    EXPECT_EQ(GetProfileInt("Config", "FirstRun", 0), 0);
    EXPECT_EQ(GetProfileString("Config", "DataBase", "d"), "d");
    ASSERT_TRUE(WriteProfileInt("Config", "FirstRun", 1));
    EXPECT_EQ(GetProfileInt("Config", "FirstRun", 0), 1);
}

TEST_F(ProfileTest, AProfileThatCannotBeReadIsNeverReplaced) {
    std::filesystem::create_directories(ProfilePath()); // a folder where the file belongs
    EXPECT_EQ(GetProfileInt("Config", "FirstRun", 5), 5);
    // A write has to keep the other lines, so it must fail when they cannot be read; treating the
    // file as empty would lose them.
    EXPECT_FALSE(WriteProfileInt("Config", "FirstRun", 1));
    EXPECT_TRUE(std::filesystem::is_directory(ProfilePath()));

    // Removes just the empty folder, so the parent is still there for mkfifo.
    std::filesystem::remove(ProfilePath());
    ASSERT_EQ(::mkfifo(ProfilePath().c_str(), 0600), 0); // must not hang the reader
    EXPECT_EQ(GetProfileString("Config", "DataBase", "d"), "d");
    EXPECT_FALSE(WriteProfileString("Config", "DataBase", "x"));
}

TEST_F(ProfileTest, ALinkedProfileStaysALink) {
    const auto real = env.Path("dotfiles") / "Velkin.ini";
    ConfigTestEnvironment::WriteBytes(real, "[Config]\nPath=/p\n");
    std::filesystem::create_directories(ProfileFolder());
    std::filesystem::create_symlink(real, ProfilePath());
    ASSERT_TRUE(WriteProfileInt("Config", "FirstRun", 1));
    // Renaming a finished temporary file onto the link itself would put a plain file in its place
    // and leave the linked one with its old content.
    EXPECT_TRUE(std::filesystem::is_symlink(ProfilePath()));
    EXPECT_EQ(ProfileFile(real).GetInt("Config", "FirstRun"), 1);
    EXPECT_EQ(ProfileFile(real).GetString("Config", "Path"), "/p");
}

TEST_F(ProfileTest, UpdaterStateLivesApartAndReadingCreatesNothing) {
    EXPECT_EQ(GetUpdaterValue("load_cn"), std::nullopt);
    // Deleting a value that was never stored counts as success and, like reading, must not create
    // the folder.
    EXPECT_TRUE(DeleteUpdaterValue("load_cn"));
    EXPECT_FALSE(std::filesystem::exists(ProfileFolder())) << "no state means no folder";

    ASSERT_TRUE(WriteUpdaterValue("load_cn", "update"));
    EXPECT_EQ(GetUpdaterValue("load_cn"), "update");
    EXPECT_EQ(GetProfileString("Velkin", "load_cn"), "") << "not in the profile";
    EXPECT_NE(testing::Slurp(UpdaterStatePath()).find("[Velkin]\nload_cn=update\n"),
              std::string::npos);
    ASSERT_TRUE(DeleteUpdaterValue("load_cn"));
    EXPECT_EQ(GetUpdaterValue("load_cn"), std::nullopt);
}

TEST_F(ProfileTest, SyncServerDefaults) {
    EXPECT_EQ(SyncServerHost(), "127.0.0.1");
    EXPECT_EQ(SyncServerPort(), 9358);
    WriteProfile("[Config]\nIP=sync.example.org\nPort=9400\n");
    EXPECT_EQ(SyncServerHost(), "sync.example.org");
    EXPECT_EQ(SyncServerPort(), 9400);
    // An empty host and a port that is no number are treated like missing ones.
    WriteProfile("[Config]\nIP=\nPort=nine\n");
    EXPECT_EQ(SyncServerHost(), "127.0.0.1");
    EXPECT_EQ(SyncServerPort(), 9358);
}

TEST_F(ProfileTest, DatabasePathResolution) {
    const auto beside = DataFolder() / "db.velkin";
    const auto chosen = env.Path("notes/mine.velkin");
    const struct {
        const char* what;
        bool storedExists;
        bool besideExists;
        std::filesystem::path expected;
        bool expectedExists;
        std::string storedAfter;
    } cases[] = {
        {"stored file exists", true, true, chosen, true, chosen.string()},
        {"stored file deleted, db.velkin beside", false, true, beside, true, ""},
        {"neither exists", false, false, beside, false, ""},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left; otherwise its files would make the "neither exists"
        // case find something.
        std::filesystem::remove_all(env.Path("notes"));
        std::filesystem::remove_all(DataFolder());
        if (c.storedExists)
            ConfigTestEnvironment::WriteBytes(chosen, "db");
        if (c.besideExists)
            ConfigTestEnvironment::WriteBytes(beside, "db");
        ASSERT_TRUE(WriteProfileString("Config", "DataBase", chosen.string()));
        ASSERT_TRUE(WriteProfileString("Config", "Path", "/opt/velkin"));

        const DatabaseChoice choice = ResolveDatabasePath();
        EXPECT_EQ(choice.path, c.expected) << c.what;
        EXPECT_EQ(choice.exists, c.expectedExists) << c.what;
        // A stored path that leads nowhere is blanked, not removed: if the key were gone, the
        // default "absent" would come back.
        EXPECT_EQ(GetProfileString("Config", "DataBase", "absent"), c.storedAfter) << c.what;
        EXPECT_EQ(GetProfileString("Config", "Path"), "/opt/velkin") << c.what;
    }

    // A pipe named as the database would block the open for ever: it counts as no file.
    std::filesystem::remove_all(env.Path("notes"));
    std::filesystem::create_directories(env.Path("notes"));
    ASSERT_EQ(::mkfifo(chosen.c_str(), 0600), 0);
    ASSERT_TRUE(WriteProfileString("Config", "DataBase", chosen.string()));
    // Only the path is compared: the last case left no db.velkin, so this is the default location,
    // not a file that was found.
    EXPECT_EQ(ResolveDatabasePath().path, beside);
    EXPECT_EQ(GetProfileString("Config", "DataBase", "absent"), "");
}

TEST_F(ProfileTest, BrowserListsSurviveARun) {
    BrowserLists lists;
    lists.known[1] = "/usr/lib/firefox/firefox";
    lists.known[3] = "/opt/google/chrome/chrome";
    // A browser's index is its code, so the empty middle entry must be saved too; dropping it
    // would move the last path from 2 to 1.
    lists.custom = {"/usr/bin/brave-browser", "", "/opt/vivaldi/vivaldi-bin"};
    ProfileFile profile(ProfilePath());
    profile.SetString("Config", "DataBase", "/d.velkin");
    profile.SetString("Browser\\Support", "12", "/stale/path"); // replaced as a whole at exit
    lists.WriteTo(profile);
    ASSERT_TRUE(profile.Save());

    // A new ProfileFile reads from disk, so the comparison does not see the object that did the
    // writing.
    const BrowserLists read = BrowserLists::Read(ProfileFile(ProfilePath()));
    EXPECT_EQ(read.known, lists.known);
    EXPECT_EQ(read.custom, lists.custom) << "a custom browser keeps its code (its position) in the next run";
    EXPECT_EQ(GetProfileString("Config", "DataBase"), "/d.velkin");
    EXPECT_EQ(GetProfileInt("Browser\\Custom", "customcounts", -1), 3);
}

// The expected sizes follow the smaller of customcounts and the number of other keys, so a huge
// count costs nothing. Keys 0 and 2 with a count of 3 give two places: index 1 has no key and is
// empty, and 2 is out of reach. A negative, unreadable or missing count gives an empty list.
TEST_F(ProfileTest, DamagedBrowserCountsStayWithinWhatIsThere) {
    const struct {
        const char* section;
        std::vector<std::string> expected;
    } cases[] = {
        {"customcounts=2\n0=/a\n1=/b\n2=/c\n", {"/a", "/b"}},
        {"customcounts=2147483647\n0=/a\n1=/b\n", {"/a", "/b"}},
        {"customcounts=3\n0=/a\n2=/c\n", {"/a", ""}},
        {"customcounts=-5\n0=/a\n", {}},
        {"customcounts=many\n0=/a\n", {}},
        {"0=/a\n", {}},
        {"customcounts=3\n0=/a\n00=/x\n1=/b\n2=/c\n", {"/a", "/b", "/c"}},
    };
    for (const auto& c : cases) {
        WriteProfile(std::string("[Browser\\Custom]\n") + c.section);
        EXPECT_EQ(BrowserLists::Read(ProfileFile(ProfilePath())).custom, c.expected) << c.section;
    }
}

TEST_F(ProfileTest, TheProcessListsAreReadOnceAndSavedAtExit) {
    WriteProfile("[Browser\\Support]\n0=/ie\n[Browser\\Custom]\ncustomcounts=1\n0=/brave\n");
    // Must be the first use of TheBrowserLists in the process: lists loaded earlier would not hold
    // the text written above.
    BrowserLists& lists = TheBrowserLists();
    EXPECT_EQ(lists.known[0], "/ie");
    ASSERT_EQ(lists.custom.size(), 1u);
    lists.custom.push_back("/vivaldi");
    // Takes the browser sections off the disk while the lists are in memory; a second load would
    // now find no custom browsers.
    WriteProfile("[Config]\nFirstRun=1\n");
    EXPECT_EQ(TheBrowserLists().custom.size(), 2u) << "loaded at first use only";
    ASSERT_TRUE(SaveBrowserLists());
    const BrowserLists read = BrowserLists::Read(ProfileFile(ProfilePath()));
    EXPECT_EQ(read.custom, (std::vector<std::string>{"/brave", "/vivaldi"}));
    // Saving merges the lists into the file as it is now, so a value written after they were
    // loaded survives.
    EXPECT_EQ(GetProfileInt("Config", "FirstRun", 0), 1);
}

} // namespace
} // namespace velkin
