// Dragged data as Chromium, Firefox, file managers and plain-text sources offer it on X11,
// parsed into drop records; and the intake of dropped files, over real files.

#include "app/DropController.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace velkin {
namespace {

// UTF-16LE without a mark, as Gecko and Chromium put text/x-moz-url on the X11 selection.
std::string Utf16(const std::string& ascii) {
    // Writes each character as a low byte followed by a zero byte, so "hi" becomes the four bytes
    // h, 0, i, 0. This is right for ASCII only; other characters have to be appended as ready-made
    // bytes.
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// One drag as a map from format to bytes, with the record expected from it. Rows that must be
// refused still state the record's fields: type kDropText with an empty address and text.
struct ParseCase {
    const char* name;
    DropData data;
    bool parsed;
    int type;
    std::string address;
    std::string text;
};

// One byte over the limit, the smallest payload that must be refused for its size.
const std::string kHuge(kMaxDropBytes + 1, 'x');
// The part before the filler is 20 characters long, so the whole address exceeds the limit by 20.
const std::string kLongAddress = "https://example.com/" + std::string(kMaxDropAddressBytes, 'a');

// The rows fix the order of preference as well as the formats. A link's title comes from the
// second line of the Mozilla or Netscape format, and without one the address doubles as the text.
// A file URI is unescaped into a path, so My%20Notes.txt becomes My Notes.txt, and the first of
// several files is taken. An oversized URI list refuses the whole drop even with usable plain text
// beside it. Payloads with embedded zero bytes are built with an explicit length, as a plain
// literal would end at the first zero.
std::vector<ParseCase> ParseCases() {
    return {
        {"chromium link",
         {{"text/uri-list", "https://example.com/page"},
          {"text/x-moz-url", Utf16("https://example.com/page\nExample page")},
          {"_NETSCAPE_URL", "https://example.com/page\nExample page"},
          {"text/plain", "https://example.com/page"},
          {"text/html", "<a href=\"https://example.com/page\">Example page</a>"}},
         true,
         kDropLink,
         "https://example.com/page",
         "Example page"},
        {"firefox link",
         {{"text/x-moz-url", Utf16("https://mozilla.org/\nMozilla")}, {"text/_moz_htmlcontext", ""}},
         true,
         kDropLink,
         "https://mozilla.org/",
         "Mozilla"},
        {"netscape url only",
         {{"_NETSCAPE_URL", "http://a.example/x\r\nA title\r\n"}},
         true,
         kDropLink,
         "http://a.example/x",
         "A title"},
        {"link without a title",
         {{"text/x-moz-url", Utf16("https://b.example/")}},
         true,
         kDropLink,
         "https://b.example/",
         "https://b.example/"},
        {"uri list address",
         {{"text/uri-list", "# comment\r\nhttps://c.example/q?a=1\r\n"}},
         true,
         kDropLink,
         "https://c.example/q?a=1",
         "https://c.example/q?a=1"},
        {"nautilus file",
         {{"text/uri-list", "file:///home/ann/My%20Notes.txt\r\n"}, {"x-special/gnome-copied-files", ""}},
         true,
         kDropFile,
         "",
         "/home/ann/My Notes.txt"},
        {"dolphin files, first taken",
         {{"text/uri-list", "file:///tmp/a.log\r\nfile:///tmp/b.log\r\n"},
          {"application/x-kde4-urilist", "file:///tmp/a.log\r\n"}},
         true,
         kDropFile,
         "",
         "/tmp/a.log"},
        {"file on localhost", {{"text/uri-list", "file://localhost/srv/x.pdf"}}, true, kDropFile, "", "/srv/x.pdf"},
        {"utf-8 file name", {{"text/uri-list", "file:///d/%E4%B8%AD.txt"}}, true, kDropFile, "", "/d/\xE4\xB8\xAD.txt"},
        {"plain text",
         {{"text/plain;charset=utf-8", "First line\nsecond line"}},
         true,
         kDropText,
         "",
         "First line\nsecond line"},
        {"utf8 string target", {{"UTF8_STRING", "caf\xC3\xA9"}}, true, kDropText, "", "caf\xC3\xA9"},
        {"gbk text from a locale program",
         {{"text/plain", "\xD6\xD0\xCE\xC4"}},
         true,
         kDropText,
         "",
         "\xE4\xB8\xAD\xE6\x96\x87"},
        {"nothing usable", {{"image/png", "\x89PNG"}}, false, kDropText, "", ""},
        {"no formats", {}, false, kDropText, "", ""},
        {"file of another host", {{"text/uri-list", "file://server/share/x.txt"}}, false, kDropText, "", ""},
        {"broken escape", {{"text/uri-list", "file:///tmp/a%2"}}, false, kDropText, "", ""},
        {"escaped NUL", {{"text/uri-list", "file:///tmp/a%00b"}}, false, kDropText, "", ""},
        {"relative file uri", {{"text/uri-list", "file:tmp/a"}}, false, kDropText, "", ""},
        {"script address", {{"text/x-moz-url", Utf16("javascript:alert(1)\nclick")}}, false, kDropText, "", ""},
        {"data address", {{"text/uri-list", "data:text/html,<b>x</b>"}}, false, kDropText, "", ""},
        {"address with a control character",
         {{"_NETSCAPE_URL", std::string("http://x.example/\x1b[2J\nt")}},
         false,
         kDropText,
         "",
         ""},
        {"odd utf-16", {{"text/x-moz-url", std::string("h\0t\0\0\xD8", 6)}}, false, kDropText, "", ""},
        {"invalid utf-8 uri list", {{"text/uri-list", "https://x.example/\xC3"}}, false, kDropText, "", ""},
        {"huge text", {{"text/plain", kHuge}}, false, kDropText, "", ""},
        {"huge uri list beside text", {{"text/uri-list", kHuge}, {"text/plain", "small"}}, false, kDropText, "", ""},
        {"address too long", {{"_NETSCAPE_URL", kLongAddress + "\ntitle"}}, false, kDropText, "", ""},
    };
}

TEST(DropParse, PayloadsOfTheDesktopsSources) {
    for (const ParseCase& c : ParseCases()) {
        SCOPED_TRACE(c.name);
        // The window id starts out in the target's foreground field; the checks at the end of the
        // loop expect it moved into the record and the target set back to 0, for refused drags as
        // well as parsed ones.
        DropTarget target{0x4200001};
        DropRecord record;
        // Old content that parsing has to replace: a refused row expects an empty text, so a
        // record left untouched would fail.
        record.text = "left from before";
        EXPECT_EQ(ParseDrop(c.data, record, target), c.parsed);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.address, c.address);
        EXPECT_EQ(record.text, c.text);
        EXPECT_EQ(record.sourceWindow, 0x4200001u) << "the window the drag came from";
        EXPECT_EQ(target.foreground, 0u) << "forgotten by the target";
    }
}

TEST(DropParse, MarkedUtf16TitleIsDecoded) {
    // "Mozilla é" in UTF-16LE with its byte order mark.
    std::string payload = "\xFF\xFE" + Utf16("https://mozilla.org/\nMozilla ");
    // The character is U+00E9, low byte first, added by hand because Utf16 handles ASCII only. The
    // length of 2 keeps the zero byte. In the UTF-8 result it becomes the two bytes C3 A9.
    payload += std::string("\xE9\x00", 2);
    DropTarget target;
    DropRecord record;
    ASSERT_TRUE(ParseDrop({{"text/x-moz-url", payload}}, record, target));
    EXPECT_EQ(record.text, "Mozilla \xC3\xA9");
}

// Only format names are judged here, without any data. One usable name is enough, even after an
// unusable one such as image/png.
TEST(DropParse, AcceptsTheDragsThatCarryFilesLinksOrText) {
    EXPECT_TRUE(DropAcceptable({"text/uri-list"}));
    EXPECT_TRUE(DropAcceptable({"image/png", "text/plain;charset=utf-8"}));
    EXPECT_TRUE(DropAcceptable({"_NETSCAPE_URL"}));
    EXPECT_FALSE(DropAcceptable({"image/png", "application/x-qabstractitemmodeldatalist"}));
    EXPECT_FALSE(DropAcceptable({}));
}

// What the intake asked of the store.
struct Stored {
    std::string kind; // "link", "note" or "" for nothing
    std::string title;
    std::string value; // address or note text
    std::string executable;
};

// Runs a DropController whose hooks write into m_stored instead of a real store, so a test can see
// which kind of item a drop asked for and with what values.
class DropIntake : public ::testing::Test {
protected:
    TempDir m_dir;
    std::vector<Stored> m_stored;
    // The hooks are, in order: store a link, store a note, name the program behind a window, and
    // give the window a drag comes from. The last always answers 7, the one window the third
    // knows, as Chromium. The link hook gets its title first but the note hook gets its text
    // first, so the two fill Stored in a different order.
    DropController m_drops{DropController::Hooks{
        [this](const std::string& title, const std::string& address, const std::string& exe) {
            m_stored.push_back({"link", title, address, exe});
        },
        [this](const std::string& text, const std::string& title) {
            m_stored.push_back({"note", title, text, ""});
        },
        [](std::uint64_t window) { return window == 7 ? std::string("/usr/lib/chromium/chromium") : std::string(); },
        [] { return std::uint64_t{7}; }}};

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir.File(name);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the path is handed out. Binary mode keeps them exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Drops one file and returns the last thing the hooks were asked to store. The list is emptied
    // first so that an earlier drop cannot answer for this one; if no hook is called, the result
    // is a Stored with empty fields.
    Stored TakeFile(const std::string& path) {
        m_stored.clear();
        DropRecord record;
        record.type = kDropFile;
        record.text = path;
        m_drops.TakeDrop(record);
        return m_stored.empty() ? Stored{} : m_stored.back();
    }
};

TEST_F(DropIntake, FilesBecomeNotesOrLinksAndNothingIsRun) {
    struct FileCase {
        const char* name;
        std::string bytes;
        std::string kind;
        std::string title;
        std::string value; // "@path" for the file's own path
    };
    // The extension decides the route, whatever its case: text files become notes with their
    // content decoded to UTF-8, and other files become links to their own path. A .url or .desktop
    // link file yields the address inside it, and an address that is not accepted leaves the value
    // empty. The title is the file name without extension, except that a .desktop link uses its
    // Name. The .upd file reaches no hook at all, hence its empty kind.
    const std::vector<FileCase> cases = {
        {"plain.txt", "Hello\nworld", "note", "plain", "Hello\nworld"},
        {"bom.TXT", "\xEF\xBB\xBFWith mark", "note", "bom", "With mark"},
        {"wide.log", std::string("\xFF\xFEH\0i\0", 6), "note", "wide", "Hi"},
        {"chinese.ini", "\xD6\xD0\xCE\xC4", "note", "chinese", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"ansi.txt", "Zebra", "note", "ansi", "Zebra"},
        {"main.c", "int main;", "note", "main", "int main;"},
        {"empty.txt", "", "note", "empty", ""},
        {"site.url", "[InternetShortcut]\r\nURL=https://example.org/\r\n", "link", "site", "https://example.org/"},
        {"bad.url", "[InternetShortcut]\r\nIconFile=x\r\nURL=https://e.org/\r\n", "link", "bad", ""},
        {"script.url", "[InternetShortcut]\r\nURL=javascript:alert(1)\r\n", "link", "script", ""},
        {"web.desktop", "[Desktop Entry]\nType=Link\nName=Web page\nURL=https://d.example/\n", "link", "Web page",
         "https://d.example/"},
        {"tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=touch /tmp/velkin-ran\n", "link", "tool",
         "@path"},
        {"setup.sh", "#!/bin/sh\ntouch ran\n", "link", "setup", "@path"},
        {"report.pdf", "%PDF-1.4", "link", "report", "@path"},
        {"new.upd", "update", "", "", ""},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every file is made executable, so a missing execute permission cannot be the reason why
        // nothing ran.
        const std::string path = Write(c.name, c.bytes);
        ::chmod(path.c_str(), 0755);
        const Stored stored = TakeFile(path);
        EXPECT_EQ(stored.kind, c.kind);
        EXPECT_EQ(stored.title, c.title);
        // The temporary folder's path is not known when the table is written, so "@path" is
        // swapped for the real one here.
        EXPECT_EQ(stored.value, c.value == "@path" ? path : c.value);
        EXPECT_EQ(stored.executable, "");
    }
    // The Exec line of tool.desktop would create this file, so finding it would mean that the
    // entry had been launched.
    EXPECT_FALSE(std::filesystem::exists("/tmp/velkin-ran"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("ran")));
}

TEST_F(DropIntake, OversizedOrSpecialTextFilesAreRefused) {
    // One byte over the limit is enough to lose the content: the note hook is still called, but
    // with an empty text.
    const Stored huge = TakeFile(Write("huge.txt", std::string(kMaxDroppedTextFileBytes + 1, 'a')));
    EXPECT_EQ(huge.kind, "note");
    EXPECT_EQ(huge.value, "") << "the empty note's failure notice, nothing stored";
    // The .txt ending sends the pipe down the text file route, where the content would normally be
    // read.
    const std::string fifo = m_dir.File("pipe.txt");
    // Without the pipe in place the path would merely be missing, and the checks below would pass
    // without having tested a pipe.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Stored pipe = TakeFile(fifo); // would block for ever if it were opened
    EXPECT_EQ(pipe.kind, "note");
    EXPECT_EQ(pipe.value, "");
    // A path where nothing exists must not yield any text either.
    EXPECT_EQ(TakeFile(m_dir.File("gone.txt")).value, "");
}

TEST_F(DropIntake, LinksAndTextGoToTheStore) {
    // Entering is what notes the source window. MakeRecord then carries window 7 in the record,
    // and TakeDrop has the hook turn it into the program's path, so the three calls have to come
    // in this order.
    m_drops.DragEntered();
    DropRecord link = m_drops.MakeRecord({{"_NETSCAPE_URL", "https://e.example/\nE"}});
    m_drops.TakeDrop(link);
    ASSERT_EQ(m_stored.size(), 1u);
    EXPECT_EQ(m_stored[0].kind, "link");
    EXPECT_EQ(m_stored[0].title, "E");
    EXPECT_EQ(m_stored[0].executable, "/usr/lib/chromium/chromium") << "the browser the drag came from";

    // Starts as true so that the false expected below can only have been written by MakeRecord.
    bool parsed = true;
    DropRecord refused = m_drops.MakeRecord({{"text/plain", kHuge}}, &parsed);
    EXPECT_FALSE(parsed);
    // A refused record is handed on all the same. Being an empty text, it arrives at the note
    // hook, which is how the failure gets reported.
    m_drops.TakeDrop(refused);
    ASSERT_EQ(m_stored.size(), 2u);
    EXPECT_EQ(m_stored[1].kind, "note");
    EXPECT_EQ(m_stored[1].value, "") << "the failure notice of an empty note";
    EXPECT_EQ(m_stored[1].executable, "") << "a drag that did not enter has no source";
}

} // namespace
} // namespace velkin
