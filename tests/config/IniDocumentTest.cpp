/*
 * Checks reading, changing and writing back of INI text, including damaged text. Several tests
 * make a round trip: they take Text(), parse it in a new IniDocument and compare, so an error in
 * either writing or reading shows up. The other rules tested are that lines without a usable value
 * survive a save and that Set refuses names that would not read back.
 */
#include "config/IniDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin {
namespace {

TEST(IniDocument, ReadsValuesAsRegistryNamesMatch) {
    // The text mixes CR LF and LF line ends. A CR left on the value would make the DataBase cases
    // fail.
    const IniDocument doc("[Config]\r\n"
                          "DataBase=/home/a/db.velkin\r\n"
                          "  FirstRun =  1  \r\n"
                          "firstrun=2\r\n"
                          "[Browser\\Custom]\n"
                          "customcounts=1\n"
                          "0=/usr/bin/brave\n"
                          "[config]\n"
                          "UiText=/tmp/en.ini\n");
    const struct {
        const char* section;
        const char* name;
        // nullopt stands for a missing name and a missing section alike.
        std::optional<std::string> value;
    } cases[] = {
        {"Config", "DataBase", "/home/a/db.velkin"},
        {"CONFIG", "database", "/home/a/db.velkin"}, // names match without regard to case
        {"Config", "FirstRun", "1"},                 // blanks around name and value dropped; first occurrence wins
        {"Config", "UiText", "/tmp/en.ini"},         // a section given twice is read as one
        {"Browser\\Custom", "0", "/usr/bin/brave"},
        {"Browser\\Custom", "1", std::nullopt},
        {"Setting", "data", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doc.Get(c.section, c.name), c.value) << c.section << "\\" << c.name;
}

TEST(IniDocument, EscapedValuesComeBackExactly) {
    // These values would break a plain name=value line: line breaks, outer blanks that reading
    // drops, a NUL, a leading equals sign, quotes, and text that already looks like an escape. The
    // NUL case passes its length, 3 + 1 + 4 = 8, or the string would stop after "nul".
    const std::string values[] = {
        "",
        "plain",
        "C:\\Users\\a\\db.velkin",
        "line\nbreak and\r\nCR LF",
        "  blanks at both ends\t",
        std::string("nul\0byte", 8),
        "\x01\x1f\x7f",
        "=starts with equals",
        "\"quoted\"",
        "[not a section]",
        "\xE4\xB8\xAD\xE6\x96\x87 UTF-8",
        "\\x41 looks like an escape",
    };
    for (const auto& value : values) {
        IniDocument doc;
        ASSERT_TRUE(doc.Set("Config", "DataBase", value));
        const IniDocument reread(doc.Text());
        EXPECT_EQ(reread.Get("Config", "DataBase"), value) << doc.Text();
    }
}

TEST(IniDocument, GarbageAroundValuesIsKeptAndIgnored) {
    const std::string text = "\x01\x02 binary junk without equals\n"
                             "=value without a name\n"
                             "; comment=not a value\n"
                             "[Config]\n"
                             "Port=9000\n"
                             "[Broken header\n"
                             "Port=1\n"
                             "\xff\xfe=\xff\n";
    IniDocument doc(text);
    EXPECT_EQ(doc.Get("Config", "Port"), "9000");
    EXPECT_EQ(doc.Get("Broken header", "Port"), "1") << "a header without ']' still opens its own section";
    EXPECT_EQ(doc.Get("Config", "; comment"), std::nullopt);

    ASSERT_TRUE(doc.Set("Config", "Port", "9358"));
    const std::string after = doc.Text();
    EXPECT_NE(after.find("\x01\x02 binary junk without equals\n"), std::string::npos);
    EXPECT_NE(after.find("\xff\xfe=\xff\n"), std::string::npos);
    EXPECT_EQ(IniDocument(after).Get("Config", "Port"), "9358");
    EXPECT_EQ(IniDocument(after).Get("Broken header", "Port"), "1");
}

// A line of its own that ends in CR (a file saved by a tool that doubled the CR of CR LF)
// must survive any number of saves, not lose a CR each time.
TEST(IniDocument, LinesEndingInCrSurviveSaves) {
    const std::string text = "[Config]\r\r\nPath=/p\r\r\njunk\r\r\r\nPort=1\r\n";
    // The first save may settle the line ends, so its result, not the input, is the baseline for
    // the rounds below.
    std::string saved = IniDocument(text).Text();
    for (int save = 0; save < 3; ++save) {
        const std::string again = IniDocument(saved).Text();
        EXPECT_EQ(again, saved) << "save " << save;
        saved = again;
    }
    EXPECT_EQ(IniDocument(saved).Get("Config", "Port"), "1");
    // In the input junk has three CRs before the LF. One belongs to the CR LF line end, so two
    // remain part of the line.
    EXPECT_NE(saved.find("junk\r\r"), std::string::npos);
}

TEST(IniDocument, SetRemoveAndReplaceSections) {
    IniDocument doc("[Config]\nPath=/opt/velkin\n\n[Browser\\Support]\n0=/a\n0=/b\n5=/c\n");
    EXPECT_TRUE(doc.Set("Config", "FirstRun", "1"));
    EXPECT_TRUE(doc.Set("Setting", "data", "00ff"));
    // The name 0 is given twice, as /a and /b. If only the first went, Get would now return /b.
    doc.Remove("Browser\\Support", "0");
    EXPECT_EQ(doc.Get("Browser\\Support", "0"), std::nullopt) << "every occurrence goes";
    EXPECT_EQ(doc.Get("Browser\\Support", "5"), "/c");

    // Replacing drops what the new list does not hold, so 5 is gone. Name 2 gets an empty value,
    // which Get must tell apart from a missing one.
    EXPECT_TRUE(doc.ReplaceSection("Browser\\Support", {{"1", "/x"}, {"2", ""}}));
    EXPECT_EQ(doc.Get("Browser\\Support", "5"), std::nullopt);
    EXPECT_EQ(doc.Get("Browser\\Support", "1"), "/x");
    EXPECT_EQ(doc.Get("Browser\\Support", "2"), "");
    EXPECT_EQ(doc.Get("Config", "Path"), "/opt/velkin");
    EXPECT_EQ(doc.Get("Config", "FirstRun"), "1");
    EXPECT_EQ(doc.Get("Setting", "data"), "00ff");
    // Three line breaks in a row would be two blank lines together, left behind by the edits.
    EXPECT_EQ(doc.Text().find("\n\n\n"), std::string::npos);

    doc.RemoveSection("Config");
    EXPECT_EQ(doc.Get("Config", "Path"), std::nullopt);
    EXPECT_EQ(doc.Get("Setting", "data"), "00ff");
}

TEST(IniDocument, RefusesNamesThatCannotBeWrittenAsALine) {
    IniDocument doc;
    // Written as a line, these would read back as something else: a=b with value v as name a with
    // value b=v, [a as a header, ;a as a comment, and a leading blank would be dropped.
    const struct {
        const char* section;
        const char* name;
    } cases[] = {
        {"", "x"},          {"Con]fig", "x"}, {"Config\n", "x"}, {"Config", ""},   {"Config", "a=b"},
        {"Config", "a\nb"}, {"Config", " a"}, {"Config", "[a"},  {"Config", ";a"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(doc.Set(c.section, c.name, "v")) << c.section << "|" << c.name;
    // A refused Set must leave nothing behind, not even a new section header.
    EXPECT_EQ(doc.Text(), "");
}

} // namespace
} // namespace velkin
