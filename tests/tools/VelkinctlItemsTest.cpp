// velkinctl's item commands as a user runs them: a real process, real files, passwords in the
// environment.

#include "config/Deployment.h"
#include "store/fields/Identifiers.h"
#include "tests/support/Slurp.h"
#include "tests/support/TempDir.h"
#include "tests/support/VelkinctlRunner.h"
#include "tests/support/Version5Writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velkin {
namespace {

using Env = std::map<std::string, std::string>;

using Result = testing::VelkinctlResult;

using testing::Slurp;

Result Velkinctl(const std::vector<std::string>& args, const Env& env = {}) {
    return testing::RunVelkinctl(args, {}, env);
}

// The newline at the end of the text gives no extra entry, so the size is the number of lines
// printed. Empty lines in between are kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Empty fields are kept, so positions hold: "a\t\tb" gives three fields. A line without a tab
// gives one, even when it is empty.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// A database with the password "db pw", and the commands to use it.
class VelkinctlItems : public ::testing::Test {
protected:
    // Each test starts with a newly created, empty database.
    void SetUp() override { ASSERT_EQ(Velkinctl({"create", db}, env).exitCode, 0); }

    // For commands that must succeed. A failure is recorded with the command's error text, but the
    // test goes on, since a function that returns a value cannot use ASSERT_EQ.
    Result Ok(const std::vector<std::string>& args, const Env& extra = {}) {
        Env all = env;
        // insert keeps what is already there, so extra can add variables but cannot replace
        // VELKIN_PASSWORD. Commands with another database password call Velkinctl directly.
        all.insert(extra.begin(), extra.end());
        const Result r = Velkinctl(args, all);
        EXPECT_EQ(r.exitCode, 0) << args.front() << ": " << r.err;
        return r;
    }
    // The uuid that add-note prints.
    std::string AddNote(const std::string& title, const std::string& text = {}) {
        std::vector<std::string> args = {"add-note", db, "--title", title};
        if (!text.empty()) {
            const std::string file = dir.File("note.txt");
            // The temporary stream is closed at the end of this statement, so the text is on disk
            // before velkinctl reads it.
            std::ofstream(file, std::ios::binary) << text;
            args.insert(args.end(), {"--text-file", file});
        }
        const std::string out = Ok(args).out;
        // 22 characters of uuid and the newline, which the return value leaves out.
        EXPECT_EQ(out.size(), 23u);
        return out.substr(0, 22);
    }
    // Reads the "name: value" lines into a map. Values stay escaped as they were printed.
    std::map<std::string, std::string> Show(const std::string& uuid, const Env& extra = {}) {
        std::map<std::string, std::string> fields;
        for (const std::string& line : Lines(Ok({"show", db, uuid}, extra).out)) {
            // Takes the first ": ", so a value may contain another. A field without a value is
            // printed as "name:", where no ": " is found, and only the colon has to go.
            const size_t colon = line.find(": ");
            if (colon == std::string::npos)
                fields[line.substr(0, line.size() - 1)] = "";
            else
                fields[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return fields;
    }

    // Must come before db, whose path is made from it.
    TempDir dir;
    std::string db = dir.File("items.velkin");
    Env env = {{"VELKIN_PASSWORD", "db pw"}};
};

TEST_F(VelkinctlItems, NotesAndLinks) {
    const std::string note = AddNote("First\tnote", "two\nlines \\ here");
    auto fields = Show(note);
    EXPECT_EQ(fields["uuid"], note);
    EXPECT_EQ(fields["title"], "First\\tnote");
    EXPECT_EQ(fields["doc"], "two\\nlines \\\\ here");
    // The size counts the stored text: 3 + 1 + 6 + 1 + 5 = 16. The printed form is two characters
    // longer, because the newline and the backslash are escaped.
    EXPECT_EQ(fields["docSize"], "16");
    EXPECT_EQ(fields["unlocked"], "1");
    EXPECT_EQ(fields.size(), 21u);

    const Result added = Ok({"add-link", db, "--title", "Site", "--url", "https://site.example/a/", "--browser", "12"});
    // The newline is cut off first, or it would count as part of the uuid.
    const auto f = Fields(added.out.substr(0, added.out.size() - 1));
    ASSERT_EQ(f.size(), 2u);
    // add-link prints a code before the uuid: 2 for a link that was added, 1 for one that was
    // there already.
    EXPECT_EQ(f[0], "2");
    EXPECT_EQ(f[1].size(), 22u);
    const std::string plainHttp = Ok({"add-link", db, "--title", "Again", "--url", "site.example/a"}).out;
    EXPECT_EQ(plainHttp.substr(0, 2), "2\t"); // http is another address than https
    EXPECT_NE(plainHttp, added.out);
    // The slash at the end does not make another address, so the uuid of the first link comes
    // back.
    const Result again = Ok({"add-link", db, "--title", "Again", "--url", "https://site.example/a"});
    EXPECT_EQ(again.out, "1\t" + f[1] + "\n");
    // The second add-link gave no browser, and the link still has the one it was added with.
    EXPECT_EQ(Show(f[1])["browser"], "12");
}

TEST_F(VelkinctlItems, SetChangesTheGivenFields) {
    const std::string uuid = AddNote("before");
    const std::string doc = dir.File("doc.txt");
    std::ofstream(doc, std::ios::binary) << "new doc";
    // Changes every field in one call, with the login and the password taken from the environment.
    Ok({"set", db, uuid, "--state", "1", "--browser", "20", "--paste-key", "3", "--open-key", "10", "--title", "after",
        "--url", "https://after.example/", "--tags", "a,b,", "--doc-file", doc},
       {{"VELKIN_LOGIN", "me"}, {"VELKIN_WEBSITE_PASSWORD", "pw"}});
    auto fields = Show(uuid);
    EXPECT_EQ(fields["state"], "1");
    EXPECT_EQ(fields["browser"], "20");
    EXPECT_EQ(fields["pasteKey"], "3");
    EXPECT_EQ(fields["openUrlKey"], "10");
    EXPECT_EQ(fields["title"], "after");
    EXPECT_EQ(fields["url"], "https://after.example/");
    EXPECT_EQ(fields["tags"], "a,b,");
    EXPECT_EQ(fields["login"], "me");
    EXPECT_EQ(fields["password"], "pw");
    EXPECT_EQ(fields["doc"], "new doc");

    // Status 2 stands for a command line that is wrong in itself, such as an unknown option or a
    // value out of range. Status 1 stands for one that could be read but not carried out.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } bad[] = {
        {{"set", db, uuid.substr(1)}, 1},                       // not an identifier
        {{"set", db, std::string(22, 'Z'), "--state", "1"}, 1}, // no such item
        {{"set", db, uuid}, 1},                                 // nothing given
        {{"set", db, uuid, "--state", "3"}, 2},
        {{"set", db, uuid, "--open-key", "x"}, 2},
        {{"set", db, uuid, "--colour", "red"}, 2},
        {{"set", db, uuid, "--doc-file", dir.File("missing")}, 1},
        {{"add-note", db}, 2},
        {{"add-link", db, "--title", "t"}, 2},
    };
    // Each refusal must also say something under the program's name on standard error.
    for (const auto& c : bad) {
        const Result r = Velkinctl(c.args, env);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("velkinctl: "), std::string::npos);
    }
    // None of the refused commands has changed the item.
    EXPECT_EQ(Show(uuid)["title"], "after");
}

// The login and the website password of a link come from the environment, so that no other user
// can read them in the process list: set (even empty) changes the field, unset leaves it. The old
// options still work, with a warning that names the variable to use instead.
TEST_F(VelkinctlItems, LoginAndWebsitePasswordStayOffTheCommandLine) {
    // The uuid is the second field, and substr cuts off the newline behind it.
    const std::string link =
        Fields(Ok({"add-link", db, "--title", "Mail", "--url", "https://mail.example/"}).out).at(1).substr(0, 22);
    // Reads both fields back from the database, so that what was stored is compared and not what
    // was given.
    auto loginAndPassword = [&] {
        auto fields = Show(link);
        return std::pair(fields["login"], fields["password"]);
    };
    const struct {
        const char* what;
        std::vector<std::string> options;
        Env secrets;
        std::pair<std::string, std::string> expected;
        std::vector<std::string> warnings;
    } steps[] = {
        {"both from the environment",
         {},
         {{"VELKIN_LOGIN", "me@mail"}, {"VELKIN_WEBSITE_PASSWORD", "s3cret pw"}},
         {"me@mail", "s3cret pw"},
         {}},
        {"an unset variable leaves its field", {"--title", "Mail 2"}, {}, {"me@mail", "s3cret pw"}, {}},
        {"only the password", {}, {{"VELKIN_WEBSITE_PASSWORD", "n3w"}}, {"me@mail", "n3w"}, {}},
        {"an empty variable clears its field", {}, {{"VELKIN_LOGIN", ""}}, {"", "n3w"}, {}},
        {"the old options warn",
         {"--login", "old@mail", "--website-password", "0ld"},
         {},
         {"old@mail", "0ld"},
         {"VELKIN_LOGIN", "VELKIN_WEBSITE_PASSWORD"}},
    };
    // The steps run on the same link and build on each other: "n3w" from the third step must still
    // be there in the fourth, which only empties the login. Reordering them changes the expected
    // values.
    for (const auto& step : steps) {
        std::vector<std::string> args = {"set", db, link};
        args.insert(args.end(), step.options.begin(), step.options.end());
        const Result r = Ok(args, step.secrets);
        EXPECT_EQ(loginAndPassword(), step.expected) << step.what;
        // A step without old options must leave standard error empty, so a needless warning fails
        // too.
        if (step.warnings.empty()) {
            EXPECT_EQ(r.err, "") << step.what;
        }
        for (const std::string& variable : step.warnings) {
            EXPECT_NE(r.err.find("warning: --"), std::string::npos) << step.what << ": " << r.err;
            EXPECT_NE(r.err.find(variable), std::string::npos) << step.what << ": " << r.err;
        }
    }
}

TEST_F(VelkinctlItems, ItemPasswords) {
    const std::string uuid = AddNote("locked", "secret text");
    Ok({"item-password", db, uuid, "--tip", "the usual"}, {{"VELKIN_NEW_ITEM_PASSWORD", "ipw"}});
    // Without the item password the item can still be shown, tip included, but its text is held
    // back and unlocked is 0.
    auto locked = Show(uuid);
    EXPECT_EQ(locked["unlocked"], "0");
    EXPECT_EQ(locked["doc"], "");
    EXPECT_EQ(locked["pwdTip"], "the usual");
    EXPECT_EQ(Show(uuid, {{"VELKIN_ITEM_PASSWORD", "ipw"}})["doc"], "secret text");

    const std::string doc = dir.File("doc.txt");
    std::ofstream(doc) << "changed";
    EXPECT_EQ(Velkinctl({"set", db, uuid, "--doc-file", doc}, env).exitCode, 1); // without the item password
    Ok({"set", db, uuid, "--doc-file", doc}, {{"VELKIN_ITEM_PASSWORD", "ipw"}});
    EXPECT_EQ(Show(uuid, {{"VELKIN_ITEM_PASSWORD", "ipw"}})["doc"], "changed");

    Env wrong = env;
    wrong["VELKIN_ITEM_PASSWORD"] = "nope";
    // An empty new password is set here on purpose: the refusal must come from the wrong current
    // password, before the new one matters.
    wrong["VELKIN_NEW_ITEM_PASSWORD"] = "";
    const Result refused = Velkinctl({"item-password", db, uuid}, wrong);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("not changed"), std::string::npos);
    // With the current password and no new one given, the item loses its password, and the text
    // can be read again without it.
    Ok({"item-password", db, uuid}, {{"VELKIN_ITEM_PASSWORD", "ipw"}});
    EXPECT_EQ(Show(uuid)["doc"], "changed");
}

TEST_F(VelkinctlItems, ViewsTagsAndFilters) {
    // The titles are chosen for the searches below: a percent sign taken as a wildcard would make
    // "100%" find the second note too, and the apostrophe must not end a quoted text.
    const std::string a = AddNote("it's 100% done"), b = AddNote("100 percent"), c = AddNote("plain");
    Ok({"tag", db, a, "add", "work"});
    // "homework" contains "work", which the filter on tags below relies on.
    Ok({"tag", db, b, "add", "homework"});
    EXPECT_EQ(Velkinctl({"tag", db, a, "add", "work"}, env).exitCode, 1); // already there
    // A comma separates tags in the tags field, so it cannot be part of one.
    EXPECT_EQ(Velkinctl({"tag", db, a, "add", "a,b"}, env).exitCode, 1);
    EXPECT_EQ(Velkinctl({"tag", db, a, "toggle", "x"}, env).exitCode, 2);
    auto tags = Lines(Ok({"tags", db}).out);
    // Sorted here, so that the test does not depend on the order in which tags are printed.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<std::string>{"homework", "work"}));

    const auto tree = Lines(Ok({"view", db, "--view", "0"}).out);
    ASSERT_EQ(tree.size(), 7u); // three items, "tree", three tree rows
    EXPECT_EQ(tree[3], "tree");
    // Item rows have ten fields and tree rows five. The "tree" line between them tells a reader
    // where the second kind begins.
    EXPECT_EQ(Fields(tree[0]).size(), 10u);
    EXPECT_EQ(Fields(tree[4]).size(), 5u);

    // Runs view 2, which prints item rows without a tree, and takes the title from the ninth
    // field.
    auto titles = [&](std::vector<std::string> args) {
        std::vector<std::string> all = {"view", db, "--view", "2"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<std::string> out;
        for (const std::string& line : Lines(Ok(all).out))
            out.push_back(Fields(line).at(8));
        return out;
    };
    EXPECT_EQ(titles({"--search", "100%"}), std::vector<std::string>{"it's 100% done"});
    EXPECT_EQ(titles({"--search", "it's"}), std::vector<std::string>{"it's 100% done"});
    // Finds both notes, as the filter also matches inside "homework". Order 3 with direction 1
    // sorts by title upwards.
    EXPECT_EQ(titles({"--tags", "work", "--order", "3", "--direction", "1"}),
              (std::vector<std::string>{"100 percent", "it's 100% done"}));
    // Downwards the titles are "plain", "it's 100% done", "100 percent". --first counts from 0, so
    // 1 skips "plain", and --count 1 takes the next.
    EXPECT_EQ(titles({"--order", "3", "--direction", "2", "--first", "1", "--count", "1"}),
              std::vector<std::string>{"it's 100% done"});
    Ok({"tag", db, a, "remove", "work"});
    // A tag that no item carries any more leaves the list.
    EXPECT_EQ(Lines(Ok({"tags", db}).out), std::vector<std::string>{"homework"});

    EXPECT_EQ(Velkinctl({"view", db, "--view", "4"}, env).exitCode, 1); // the conflict view needs its item
    const auto conflict = Lines(Ok({"view", db, "--view", "4", "--conflict-of", c}).out);
    ASSERT_EQ(conflict.size(), 1u); // no copies: the item alone
    EXPECT_EQ(Fields(conflict[0]).at(0), c);
    EXPECT_EQ(Velkinctl({"view", db, "--view", "9"}, env).exitCode, 2);
    // A search text of 300 characters is refused as a wrong argument, not cut.
    EXPECT_EQ(Velkinctl({"view", db, "--view", "2", "--search", std::string(300, 's')}, env).exitCode, 2);
}

TEST_F(VelkinctlItems, TreeSaveAndTrash) {
    const std::string folder = AddNote("folder"), child = AddNote("child"), gone = AddNote("gone");
    const std::string file = dir.File("tree.txt");
    // The layout file may hold a comment, an empty line and a line ending in \r\n. A row has five
    // fields, the item first and its parent second, and a "trash" row names an item to throw away.
    std::ofstream(file) << "# the layout\n"
                        << folder << "\t\t\t1\t1\n"
                        << child << "\t" << folder << "\t\t0\t0\r\n"
                        << "\n"
                        << "trash\t" << gone << "\n";
    Ok({"save-tree", db, file});
    auto rows = Lines(Ok({"tree", db}).out);
    // Both lists are sorted, because the uuids are new in each run and so is their order.
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> expected = {folder + "\t\t\t1\t1", child + "\t" + folder + "\t\t0\t0"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);

    // What tree prints, save-tree takes back.
    std::ofstream(file) << Ok({"tree", db}).out;
    Ok({"save-tree", db, file});
    // Still two rows: the item in the trash is not part of the tree.
    EXPECT_EQ(Lines(Ok({"tree", db}).out).size(), 2u);

    // One fault each: three fields instead of five, an id of 23 characters, a word where a number
    // belongs, and a trash id that is too long.
    for (const std::string& badLine : {std::string("only\tthree\tfields"), folder + "A\t\t\t0\t0",
                                       folder + "\t\t\tmany\t0", "trash\t" + gone + "xx"}) {
        std::ofstream(file) << folder << "\t\t\t1\t1\n" << badLine << "\n";
        const Result r = Velkinctl({"save-tree", db, file}, env);
        EXPECT_EQ(r.exitCode, 1) << badLine;
        EXPECT_NE(r.err.find(":2: "), std::string::npos) << r.err;
    }

    // Removes the item for good, so that show no longer finds it.
    Ok({"empty-trash", db});
    EXPECT_EQ(Velkinctl({"show", db, gone}, env).exitCode, 1);
    Ok({"delete", db, child});
    EXPECT_EQ(Velkinctl({"delete", db, child}, env).exitCode, 1);
    Ok({"resolve", db, folder}); // no conflict: nothing to do
    // One item, the "tree" line and one tree row are left: only the folder remains, after gone and
    // child were removed.
    EXPECT_EQ(Lines(Ok({"view", db, "--view", "0"}).out).size(), 3u);
}

TEST_F(VelkinctlItems, ImportExportAndLookups) {
    const std::string source = dir.File("source.velkin");
    // The source has another password than db, so import needs both: VELKIN_PASSWORD for the
    // target and VELKIN_SOURCE_PASSWORD for the source.
    ASSERT_EQ(Velkinctl({"create", source}, {{"VELKIN_PASSWORD", "src pw"}}).exitCode, 0);
    const Result link =
        Velkinctl({"add-link", source, "--title", "Mail", "--url", "https://mail.example/in", "--browser", "11"},
                  {{"VELKIN_PASSWORD", "src pw"}});
    ASSERT_EQ(link.exitCode, 0);
    const std::string uuid = Fields(link.out.substr(0, link.out.size() - 1)).at(1);
    // Gives the link an open key, a login and a password, which the lookups below must find in db
    // after the import.
    ASSERT_EQ(
        Velkinctl({"set", source, uuid, "--open-key", "2"},
                  {{"VELKIN_PASSWORD", "src pw"}, {"VELKIN_LOGIN", "me@mail"}, {"VELKIN_WEBSITE_PASSWORD", "s3cret"}})
            .exitCode,
        0);

    // An import that worked prints 100 with status 0.
    EXPECT_EQ(Ok({"import", db, source}, {{"VELKIN_SOURCE_PASSWORD", "src pw"}}).out, "100\n");
    // env has no VELKIN_SOURCE_PASSWORD, so the source cannot be opened. The command then prints 1
    // and fails.
    const Result wrong = Velkinctl({"import", db, source}, env);
    EXPECT_EQ(wrong.out, "1\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(Velkinctl({"import", db, dir.File("missing.velkin")}, env).exitCode, 1);

    // The path differs from the stored /in, and the next call has none at all: the login is found
    // by the site, not by the whole address.
    EXPECT_EQ(Ok({"login-for", db, "https://mail.example/other"}).out, "me@mail\n");
    EXPECT_EQ(Ok({"login-for", db, "https://mail.example", "--want-password"}).out, "s3cret\n");
    EXPECT_EQ(Velkinctl({"login-for", db, "https://nowhere.example"}, env).exitCode, 1);
    // Prints the browser and the address of the item that has this open key.
    EXPECT_EQ(Ok({"shortcut", db, "open", "2"}).out, "11\thttps://mail.example/in\n");
    // Open and paste keys are looked up apart: 2 is an open key here, so paste finds nothing. Key
    // 11 is out of range, while set accepts 10.
    EXPECT_EQ(Velkinctl({"shortcut", db, "paste", "2"}, env).exitCode, 1);
    EXPECT_EQ(Velkinctl({"shortcut", db, "open", "11"}, env).exitCode, 2);

    const std::string csv = dir.File("out.csv");
    Ok({"export-csv", db, csv});
    const std::string text = Slurp(csv);
    // The first line, up to its \r\n, must name the columns in exactly this order.
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "created_at,title,url,favorited,compressed,doc_size,password_mask,password_tip,url_account,url_password,"
              "doc");
    // Searched from the comma after the first column, as the creation time differs from run to
    // run. Empty fields are written as quotes too.
    EXPECT_NE(
        text.find(",\"Mail\",\"https://mail.example/in\",\"1\",\"0\",\"0\",\"\",\"\",\"me@mail\",\"s3cret\",\"\""),
        std::string::npos);
}

TEST_F(VelkinctlItems, WrongPasswordsAndUnknownCommandsAreReported) {
    // The environment is given whole here, without env, so that the wrong password is the one
    // used.
    const Result r = Velkinctl({"view", db, "--view", "0"}, {{"VELKIN_PASSWORD", "other"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("wrong password"), std::string::npos);
    EXPECT_EQ(Velkinctl({"show", db}, env).exitCode, 2);
    EXPECT_EQ(Velkinctl({"tree", db, "extra"}, env).exitCode, 2);
    // A folder that does not exist is a failure of the work, status 1, and not of the command
    // line.
    EXPECT_EQ(Velkinctl({"export-csv", db, dir.File("no/such/dir/x.csv")}, env).exitCode, 1);
}

TEST(VelkinctlUpgrade, UpgradeImportsEveryItemOfTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("old.velkin");
    const KeyMaterial material = testing::TestKeyMaterial();
    std::vector<testing::Version5Item> items(3);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].uuid = NewUuid();
        items[i].title = "old item " + std::to_string(i);
        items[i].doc = "doc " + std::to_string(i);
    }
    // Makes the second item a child of the first, so that the upgrade has a nested item to bring
    // over too.
    items[1].parentUuid = items[0].uuid;
    testing::WriteVersion5Database(path, material, "pw", "", items, {});
    const Env env = {{"VELKIN_PASSWORD", "pw"}};

    // A backup that cannot be made stops the upgrade before anything is touched.
    std::filesystem::create_directories(path + ".bak/blocked");
    // The backup's name is now taken by a folder that is not empty. The bytes of the database are
    // kept to compare after the refused upgrade.
    const std::string before = Slurp(path);
    const Result blocked = Velkinctl({"upgrade", path}, env);
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("unchanged"), std::string::npos) << blocked.err;
    EXPECT_EQ(Slurp(path), before);
    // Frees the name, so that the same command can succeed next.
    std::filesystem::remove_all(path + ".bak");

    const Result upgraded = Velkinctl({"upgrade", path}, env);
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.err;
    EXPECT_EQ(upgraded.out, "upgraded; the old file is kept as " + path + ".bak\n");
    std::vector<std::string> titles;
    for (const std::string& line : Lines(Velkinctl({"view", path, "--view", "2"}, env).out))
        titles.push_back(Fields(line).at(8));
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"old item 0", "old item 1", "old item 2"}));
    // The backup can still be opened with the same password and reports 3, as many as the items
    // written above.
    EXPECT_EQ(Velkinctl({"open", path + ".bak"}, env).out, "3\n");
}

} // namespace
} // namespace velkin
