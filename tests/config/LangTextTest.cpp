/*
 * Checks how numbered interface texts are found in INI-style language files, from raw bytes to the
 * finished string. The first tests pass file contents straight to FindLangText, the decoder or the
 * placeholder helper and need no setup. The fixture tests go through a config environment, where
 * the UiText profile value and the locale decide which file InitLanguage selects. LoadLangText and
 * the message functions then answer from that file, so those tests put their files and profile
 * values in place before calling InitLanguage.
 */
#include "config/LangText.h"
#include "base/Utf8.h"
#include "config/BuiltinLangTables.h"
#include "config/LangMessage.h"
#include "config/Placeholders.h"
#include "config/Profile.h"
#include "config/TextDecoding.h"
#include "config/XdgPaths.h"
#include "tests/support/ConfigTestEnvironment.h"
#include "tests/support/LocaleCases.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Slurp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velkin {
namespace {

// Blanks are trimmed before quotes are looked at, which is how a quoted text can keep its own. One
// pair of equal quotes at the two ends is dropped; a lone quote is both first and last character
// yet stays, so unquoting needs at least two characters. A header without its closing bracket
// still switches sections: after [MENU], the lines [PANEL and 2=Panel leave MENU without a 2.
TEST(FindLangText, ValuesAsWritten) {
    const struct {
        const char* what;
        std::string file;
        // Compared with the key as written, not by numeric value: 9 does not find "09", while -1
        // finds "-1".
        int number;
        const char* section;
        // An empty string stands for an empty text, a missing key and a missing section alike, so
        // a caller cannot tell these apart from the result.
        std::string expected;
    } cases[] = {
        {"surrounding blanks removed", "[PANEL]\r\n1= ( conflicted mode ) \r\n", 1, "PANEL", "( conflicted mode )"},
        {"tabs too", "[PANEL]\r\n1=\t text\t\r\n", 1, "PANEL", "text"},
        {"quotes keep blanks", "[PANEL]\r\n282=\" view\"\r\n", 282, "PANEL", " view"},
        {"single quotes", "[PANEL]\r\n282=' view '\r\n", 282, "PANEL", " view "},
        {"unmatched quotes stay", "[PANEL]\r\n5=\"half\r\n6='mixed\"\r\n", 6, "PANEL", "'mixed\""},
        {"quotes inside stay", "[PANEL]\r\n582=The message \"<QUESTION>\" has a new comment.\r\n", 582, "PANEL",
         "The message \"<QUESTION>\" has a new comment."},
        {"lone quote", "[PANEL]\r\n5=\"\r\n", 5, "PANEL", "\""},
        {"empty quotes", "[PANEL]\r\n5=\"\"\r\n", 5, "PANEL", ""},
        {"empty text", "[LABEL]\r\n15=\r\n", 15, "LABEL", ""},
        {"first equals sign splits", "[MENU]\r\n1=a=b\r\n", 1, "MENU", "a=b"},
        {"duplicated key: first wins", "[MENU]\r\n9=Exit\r\n9=Quit\r\n", 9, "MENU", "Exit"},
        {"section without regard to case", "[menu]\r\n9=Exit\r\n", 9, "MENU", "Exit"},
        {"caller's section in any case", "[MENU]\r\n9=Exit\r\n", 9, "Menu", "Exit"},
        {"blanks around key and section", "[ MENU ]\r\n  9  =Exit\r\n", 9, "MENU", "Exit"},
        {"key in another section only", "[PANEL]\r\n9=Panel\r\n[MENU]\r\n8=x\r\n", 9, "MENU", ""},
        {"section missing", "[PANEL]\r\n9=x\r\n", 9, "MENU", ""},
        {"key missing", "[MENU]\r\n8=x\r\n", 9, "MENU", ""},
        {"leading zero is another key", "[MENU]\r\n09=x\r\n", 9, "MENU", ""},
        {"negative numbers are keys too", "[SYNC]\r\n-1=minus\r\n", -1, "SYNC", "minus"},
        {"second section of the same name", "[MENU]\r\n1=a\r\n[PANEL]\r\n[MENU]\r\n2=b\r\n", 2, "MENU", "b"},
        {"LF line ends", "[MENU]\n1=Open\n2=Float\n", 2, "MENU", "Float"},
        {"CR line ends", "[MENU]\r1=Open\r2=Float\r", 2, "MENU", "Float"},
        {"no final line end", "[MENU]\r\n2=Float", 2, "MENU", "Float"},
        {"broken lines ignored", "garbage\r\n=x\r\n[MENU\r\n2\r\nno equals\r\n2=Float\r\n", 2, "MENU", "Float"},
        {"broken header keeps its lines", "[MENU]\r\n[PANEL\r\n2=Panel\r\n", 2, "MENU", ""},
        {"nothing at all", "", 1, "MENU", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLangText(c.file, c.number, c.section), c.expected) << c.what;
}

// The limit counts characters, not bytes: 1024 three-byte characters shrink from 3072 to 3069
// bytes, and no character is split. The cut comes last. Cutting before trimming would spend three
// places on blanks and leave 1020 letters; cutting before unquoting would lose the closing quote,
// and the opening one would then stay in the text.
TEST(FindLangText, LongTextsAreCutAt1023Characters) {
    const std::string chinese = "\xE4\xB8\xAD"; // one character, three bytes
    // Repeats whole strings, so that n counts characters even when one takes three bytes.
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const struct {
        const char* what;
        std::string value;
        std::string expected;
    } cases[] = {
        {"1022 characters", std::string(1022, 'a'), std::string(1022, 'a')},
        {"1023 characters", std::string(1023, 'a'), std::string(1023, 'a')},
        {"1024 characters", std::string(1024, 'a'), std::string(1023, 'a')},
        {"100000 characters", std::string(100000, 'a'), std::string(1023, 'a')},
        {"1024 Chinese characters", repeat(chinese, 1024), repeat(chinese, 1023)},
        {"cut after trimming", "   " + std::string(1030, 'b') + "   ", std::string(1023, 'b')},
        {"cut after unquoting", "\"  " + std::string(1030, 'c') + "\"", "  " + std::string(1021, 'c')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLangText("[MESSAGE]\r\n7=" + c.value + "\r\n", 7, "MESSAGE"), c.expected) << c.what;
}

// Text as Windows Notepad saves "Unicode": a byte-order mark, then UTF-16LE.
std::string Utf16Le(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (const char16_t c : text) {
        // Low byte first, to agree with the FF FE mark: U+6293 becomes 93 62.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

TEST(FindLangText, Encodings) {
    const std::string utf8Text = "\xE6\x8A\x93\xE5\x8F\x96\xE6\x95\xB0\xE6\x8D\xAE"; // 抓取数据
    // The first four bytes alone would pass as UTF-8; the pair CA FD does not, so the encoding can
    // be settled only by checking the whole text.
    const std::string gbkText = "\xD7\xA5\xC8\xA1\xCA\xFD\xBE\xDD";                  // the same in GBK
    const struct {
        const char* what;
        std::string file;
        TextEncoding encoding;
        std::string expected;
    } cases[] = {
        {"ASCII", "[PANEL]\r\n60=Grab\r\n", TextEncoding::Utf8, "Grab"},
        {"UTF-8", "[PANEL]\r\n60=" + utf8Text + "\r\n", TextEncoding::Utf8, utf8Text},
        {"UTF-8 with BOM", "\xEF\xBB\xBF[PANEL]\r\n60=" + utf8Text + "\r\n", TextEncoding::Utf8, utf8Text},
        {"GBK", "[PANEL]\r\n60=" + gbkText + "\r\n", TextEncoding::Gbk, utf8Text},
        {"UTF-16LE with BOM", Utf16Le(u"[PANEL]\r\n60=\u6293\u53D6\r\n"), TextEncoding::Utf16,
         "\xE6\x8A\x93\xE5\x8F\x96"},
        // Neither UTF-8 nor GBK (0x80 and 0xFF are no GBK lead bytes): the keys still match and the
        // undecodable bytes do not cost the texts around them.
        {"undecodable bytes", "[PANEL]\r\n59=\x80\xFF\r\n60=Grab\r\n", TextEncoding::Locale, "Grab"},
    };
    for (const auto& c : cases) {
        // Checked apart from the text, because ASCII content reads the same in UTF-8 and GBK and a
        // wrong verdict would not show in the look-up.
        EXPECT_EQ(DecodeLanguageText(c.file).encoding, c.encoding) << c.what;
        EXPECT_EQ(FindLangText(c.file, 60, "PANEL"), c.expected) << c.what;
    }
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and b is one. This test sets no locale, and the fallback decoder depends on it, so only the
    // two ends and the validity of the result are checked.
    const std::string undecodable = FindLangText("[PANEL]\r\n59=a\x80\xFF"
                                                 "b\r\n",
                                                 59, "PANEL");
    EXPECT_EQ(undecodable.front(), 'a');
    EXPECT_EQ(undecodable.back(), 'b');
    EXPECT_TRUE(utf8::IsValid(undecodable));
}

// In a UTF-8 locale the last resort is the C library's UTF-8 decoder, which passes four-byte
// sequences beyond U+10FFFF (lead bytes F5 to F7) through; they must come out as U+FFFD.
TEST(FindLangText, AUtf8LocaleGivesUtf8ForAnyBytes) {
    // LC_ALL outranks the other locale variables, so the LANG of whoever runs the tests cannot
    // change the result. It has to stay set to the end, since both FindLangText calls below decode
    // the raw bytes again.
    const ScopedEnv env{{"LC_ALL", "C.UTF-8"}};
    // F7 A1 and B0 BF could pass as two GBK pairs; the 80 and FF after them rule GBK out, so that
    // decoding reaches the locale step.
    const std::string file = "[PANEL]\r\n59=a\xF7\xA1\xB0\xBF\x80\xFF"
                             "b\r\n60=Grab\r\n";
    const DecodedText decoded = DecodeLanguageText(file);
    EXPECT_EQ(decoded.encoding, TextEncoding::Locale);
    EXPECT_TRUE(utf8::IsValid(decoded.utf8));
    // One U+FFFD for each byte that starts no character, and the rest as it was.
    std::string replaced;
    // Six marks for F7 A1 B0 BF 80 FF: the rejected four-byte sequence counts as four bad bytes,
    // not as one character.
    for (int i = 0; i < 6; ++i)
        replaced += "\xEF\xBF\xBD";
    EXPECT_EQ(FindLangText(file, 59, "PANEL"), "a" + replaced + "b");
    EXPECT_EQ(FindLangText(file, 60, "PANEL"), "Grab");
}

// Correct lead and continuation bytes are not enough. C0 AF and E0 80 AF both spell "/", which has
// a one-byte form; ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000, one past the last
// code point.
TEST(Utf8Validity, Table) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xE4\xB8\xAD", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xE4\xB8", false},         // cut short
        {"\xC0\xAF", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\x80", false},
        {"\xD7\xA5\xC8\xA1\xCA\xFD\xBE\xDD", false}, // GBK
        {"\xD7\xA5\xC8\xA1", true},                  // … whose first two characters alone happen to be UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::IsValid(c.bytes), c.valid) << c.bytes;
}

// The match takes in both angle brackets and respects case. Inserted text is not searched again: a
// value that contains its own placeholder would otherwise be replaced without end. An empty value
// removes only the placeholder, so the blanks on either side of it both stay.
TEST(Placeholders, EveryOccurrenceExactly) {
    const struct {
        std::string text;
        std::string_view placeholder;
        std::string value;
        std::string expected;
    } cases[] = {
        {"total <COUNTS> .", placeholder::kCounts, "12", "total 12 ."},
        {"<COUNTS>/<COUNTS>", placeholder::kCounts, "3", "3/3"},
        {"total <counts> .", placeholder::kCounts, "12", "total <counts> ."},
        {"total <COUNTS .", placeholder::kCounts, "12", "total <COUNTS ."},
        {"<NOTEBOOK_NAME>", placeholder::kNotebookName, "<NOTEBOOK_NAME>", "<NOTEBOOK_NAME>"},
        {"for <DATABASE> ", placeholder::kDatabase, "", "for  "},
        {"send to <EMAIL>.", placeholder::kEmail, "support@velkin.example", "send to support@velkin.example."},
        {"no placeholder", placeholder::kRelease, "2.0", "no placeholder"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillPlaceholder(c.text, c.placeholder, c.value), c.expected) << c.text;
}

// GoogleTest builds a new fixture object for each test, so each one starts with an env of its own.
class LanguageTest : public ::testing::Test {
protected:
    ConfigTestEnvironment env;
    // The file name is spelled out here and must stay equal to the one InitLanguage uses for the
    // built-in table.
    std::filesystem::path BuiltinPath() { return PrivateTempFolder() / "_#$16lO"; }
};

TEST_F(LanguageTest, WithoutAChosenFileTheBuiltinTableOfTheLocaleIsWrittenAndUsed) {
    for (const LocaleCase& locale : kLocaleCases) {
        // Ends with each pass of the outer loop, so the old locale variables are back before the
        // next row is applied.
        const ScopedLocale scoped(locale.lcAll, locale.lcMessages, locale.lang);
        const bool chinese = locale.table == kChineseLangTable;
        // No choice and a choice that does not exist must both lead to the built-in table. UiText
        // stays as it was, so a chosen file that comes back later can still be found.
        for (const char* uiText : {"", "/nonexistent/velkin/english.ini"}) {
            ASSERT_TRUE(WriteProfileString("Config", "UiText", uiText));
            // Holds the same key that is looked up below, so a file left in place would show up as
            // "stale".
            ConfigTestEnvironment::WriteBytes(BuiltinPath(), "[MENU]\r\n1=stale\r\n"); // overwritten
            InitLanguage();
            EXPECT_EQ(CurrentLanguageFile(), BuiltinPath()) << locale.what;
            EXPECT_EQ(testing::Slurp(BuiltinPath()), BuiltinLangTable(locale.table)) << locale.what;
            EXPECT_EQ(LoadLangText(1, "MENU"),
                      chinese ? "\xE6\x89\x93\xE5\xBC\x80 Velkin" : "Open Velkin") // 打开 Velkin
                << locale.what;
            EXPECT_EQ(GetProfileString("Config", "UiText"), uiText) << "the path is not written back";
        }
    }
    struct stat st {};
    ASSERT_EQ(::stat(PrivateTempFolder().c_str(), &st), 0);
    // st_mode also carries the file type; the mask leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LanguageTest, AChosenFileGivesEveryTextAndNothingFromTheBuiltinTable) {
    const auto english = env.Path("lang/english.ini");
    ConfigTestEnvironment::WriteBytes(english, std::string(BuiltinLangTable(kEnglishLangTable)));
    ASSERT_TRUE(WriteProfileString("Config", "UiText", english.string()));
    InitLanguage();
    EXPECT_EQ(CurrentLanguageFile(), english);
    EXPECT_EQ(LoadLangText(1, "MENU"), "Open Velkin");
    EXPECT_EQ(LoadLangText(60, "PANEL"), "Grab data successfylly!");
    EXPECT_EQ(LoadLangText(1, "PANEL"), "( conflicted mode )");
    // With a chosen file present no built-in table is written, so the texts above can only have
    // come from that file.
    EXPECT_FALSE(std::filesystem::exists(BuiltinPath()));

    // A key the Chinese table has but this file lacks: empty, not the Chinese text.
    ConfigTestEnvironment::WriteBytes(english, "[MENU]\r\n1=Open Velkin\r\n");
    EXPECT_EQ(LoadLangText(9, "MENU"), "");
    // The file is read at every look-up: an edit takes effect at once.
    ConfigTestEnvironment::WriteBytes(english, "[MENU]\r\n1=Open it\r\n");
    EXPECT_EQ(LoadLangText(1, "MENU"), "Open it");
    // A file removed while running: empty texts, nothing worse.
    std::filesystem::remove(english);
    EXPECT_EQ(LoadLangText(1, "MENU"), "");
}

TEST_F(LanguageTest, AnUnwritableTemporaryFolderGivesEmptyTexts) {
    // A plain file in place of a parent folder makes creating the folders below it fail even for
    // root, which removing write permission would not.
    ConfigTestEnvironment::WriteBytes(env.Path("cache"), "a file where the cache folder belongs");
    InitLanguage();
    // The failed write does not change the selection; the look-up that follows just finds no file
    // to read.
    EXPECT_EQ(CurrentLanguageFile(), BuiltinPath()) << "the path is used all the same";
    EXPECT_EQ(LoadLangText(1, "MENU"), "");
}

TEST_F(LanguageTest, SpecialFilesNamedAsLanguageFileDoNotHang) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    const auto fifo = env.Path("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(WriteProfileString("Config", "UiText", fifo.string()));
    InitLanguage();
    EXPECT_EQ(CurrentLanguageFile(), BuiltinPath()) << "a FIFO is not a language file";
    // Goes past InitLanguage's choice of file, so the reader itself has to refuse special files
    // too.
    EXPECT_EQ(LoadLangTextFrom(fifo, 1, "MENU"), "");
    EXPECT_EQ(LoadLangTextFrom(env.dir().path(), 1, "MENU"), "") << "a folder is not one either";
}

TEST_F(LanguageTest, MessagesGoThroughThePresenter) {
    const auto english = env.Path("english.ini");
    ConfigTestEnvironment::WriteBytes(english, std::string(BuiltinLangTable(kEnglishLangTable)));
    ASSERT_TRUE(WriteProfileString("Config", "UiText", english.string()));
    InitLanguage();

    ShowLangMessage(nullptr, 20); // no presenter installed: nothing happens
    std::vector<std::pair<void*, std::string>> shown;
    // The lambda holds a reference to shown, so the presenter must be taken out again before shown
    // goes out of scope.
    SetLangMessagePresenter([&](void* owner, const std::string& text) { shown.emplace_back(owner, text); });
    // Only the address matters: the owner pointer is handed to the presenter as it came.
    int owner = 0;
    ShowLangMessage(&owner, 20);
    ShowLangMessage(nullptr, 99); // no such message: an empty box
    SetLangMessagePresenter(nullptr);
    // Two entries, not three: the call before the presenter was set left nothing to be delivered
    // later. The indexing below needs both.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, &owner);
    EXPECT_EQ(shown[0].second, "Are you sure to empty the trash ?");
    EXPECT_EQ(shown[1].first, nullptr);
    EXPECT_EQ(shown[1].second, "");
    EXPECT_EQ(LangMessageText(3), "The new password could not be confirmed!");
}

TEST_F(LanguageTest, CountLabelForTwelveItems) {
    const auto english = env.Path("english.ini");
    ConfigTestEnvironment::WriteBytes(english, std::string(BuiltinLangTable(kEnglishLangTable)));
    ASSERT_TRUE(WriteProfileString("Config", "UiText", english.string()));
    InitLanguage();
    // The look-up knows nothing of the number and returns the text with its placeholder; filling
    // it in is a separate step for the caller.
    EXPECT_EQ(FillPlaceholder(LoadLangText(14, "LABEL"), placeholder::kCounts, "12"), "total 12 .");
}

} // namespace
} // namespace velkin
