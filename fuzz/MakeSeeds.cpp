// Writes the seeds of the fuzz targets that are made with Velkin's own writers, as the tests
// make their fixtures: a small database with items of every kind (as its plain page image),
// enciphered settings, key blocks and fields, view and tree blocks, and the service replies,
// sync-less texts and drops the tests use. Run once; its output is kept in fuzz/corpus.
//   velkin-fuzz-seeds <corpus folder>

#include "config/AppSettings.h"
#include "config/BuiltinLangTables.h"
#include "config/Deployment.h"
#include "config/SettingsStore.h"
#include "fuzz/FuzzDatabase.h"
#include "store/ItemStore.h"
#include "store/fields/Base64NoPad.h"
#include "store/fields/FieldCipher.h"
#include "store/records/ItemListBuffer.h"
#include "store/sql/CppSQLite3Binary.h"
#include "store/sql/CppSQLite3DB.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace velkin;
namespace fs = std::filesystem;

// Set by main from its single argument before the first seed is written; Seed and SeedRaw both
// build their paths from it.
fs::path g_corpus;

// Puts the selector byte in front of the bytes, for targets that split their input into a pick and
// the rest. The pick decides which reader gets the rest, so it has to be chosen with the target's
// switch in mind: in store_blocks, 1 % 4 leads to the view block reader.
void Seed(const std::string& target, const std::string& name, char pick, std::string_view bytes) {
    fs::create_directories(g_corpus / target);
    std::string data(1, pick);
    data += bytes;
    fuzz::WriteFile((g_corpus / target / name).string(), data);
}

// Writes the bytes with no selector, for targets that take the whole input as it is. In
// profile_ini an extra byte in front would become part of the first INI line.
void SeedRaw(const std::string& target, const std::string& name, std::string_view bytes) {
    fs::create_directories(g_corpus / target);
    fuzz::WriteFile((g_corpus / target / name).string(), bytes);
}

// Copies raw memory with an explicit length, so zero bytes are kept. A struct passed here is
// written in this machine's layout and byte order.
std::string Bytes(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// Adds the FF FE byte order mark, then a zero high byte after each character: "[M" becomes FF FE
// 5B 00 4D 00. This holds for ASCII only, since the bytes of a longer UTF-8 sequence would each
// turn into a character of their own.
std::string Utf16Le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The database seed and the blocks read from it.
void Database(const fs::path& scratch) {
    const std::string path = (scratch / "source.velkin").string();
    ItemStore store;
    store.SetKeyMaterial(fuzz::FuzzKeyMaterial());
    if (!store.CreateDatabase(path, fuzz::kSourcePassword, ""))
        throw std::runtime_error("cannot create the seed database");
    const std::string folder = store.CreateItem("Folder", "").value();
    const std::string note = store.CreateItem("Note \xe4\xb8\xad", std::string(200, 'n')).value();
    const std::string link = store.AddLinkItem("Link", "https://example.org/page", 15).uuid;
    const std::string secret = store.CreateItem("Secret", "secret doc").value();
    // A seed without its tags, password or tree would leave those paths unfuzzed.
    auto need = [&store](bool done, const char* what) {
        if (!done)
            throw std::runtime_error(std::string("cannot ") + what +
                                     " in the seed database: " + store.LastWriteError());
    };
    need(store.SetItemTag(note, false, "shared"), "tag the note");
    need(store.SetItemTag(link, false, "shared"), "tag the link");
    need(store.SetItemPassword(secret, "", "item pw", "tip"), "protect an item");
    // The folder is the root with two children, the note and then the link, which are ordered by
    // the link naming the note as its previous sibling. The secret item has no row because it is
    // listed as trashed.
    TreeSaveBuffer tree;
    tree.rows.resize(3);
    tree.rows[0].uuid = folder;
    tree.rows[0].nChildren = 2;
    tree.rows[1].uuid = note;
    tree.rows[1].parentUuid = folder;
    tree.rows[2].uuid = link;
    tree.rows[2].parentUuid = folder;
    tree.rows[2].previousUuid = note;
    tree.trashed = {UuidText(secret)};
    need(store.SaveTree(tree, true), "save the tree");
    Seed("store_blocks", "tree-save", 0, tree.Build());
    if (const auto view = store.FillView(kViewItems, DataView::Tree))
        Seed("store_blocks", "view-tree", 1, *view);
    // This one filter feeds the list view, the state block and the bare filter seed. The search
    // text holds % and _, which are wildcards in an SQL LIKE pattern.
    FilterSettings filter;
    filter.orderBy = 3;
    filter.direction = 1;
    std::strcpy(filter.searchText, "note 50%_off");
    std::strcpy(filter.tagText, "shared");
    if (const auto view = store.FillView(kViewItems, DataView::List, &filter))
        Seed("store_blocks", "view-list", 1, *view);
    // The target reaches the filter inside only when the decoded block is exactly
    // sizeof(DbStateBlock) bytes long and carries kFrameMagic as its marker.
    DbStateBlock state;
    state.filter = filter;
    state.treeSelected = note;
    Seed("store_blocks", "state-block", 2, CppSQLite3Binary::Encode(Bytes(&state, sizeof state)));
    Seed("store_blocks", "filter", 3, Bytes(&filter, sizeof filter));

    // Taken last, so that the image holds the tags, the item password and the tree saved above.
    const auto image = fuzz::ReadPlainImage(path, store.DeriveDbKey(fuzz::kSourcePassword));
    if (!image)
        throw std::runtime_error("cannot read the seed database back");
    SeedRaw("damaged_database", "items", *image);
}

} // namespace

// The function try block also covers the exceptions thrown in Database. Wrong usage returns 2, a
// failure 1 and success 0.
int main(int argc, char** argv) try {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velkin-fuzz-seeds CORPUS-FOLDER\n");
        return 2;
    }
    g_corpus = argv[1];
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "velkin-fuzz-seeds-XXXXXX").string();
    const fs::path scratch = mkdtemp(pattern.data());
    Database(scratch);
    // The store is local to Database and already destroyed here, so its file is no longer open.
    fs::remove_all(scratch);

    // Must equal kIdentity in the settings target: the passphrase is derived from it, and a record
    // enciphered for another machine would not get past the first check.
    const MachineIdentity identity{"0a1b2c3d", "02:42:ac:11:00:02"};
    const AppSettings defaults = DefaultSettings();
    Seed("settings_record", "stored-defaults", 0, EncipherSettings(defaults, identity));
    // 3 is odd, so the target enciphers these bytes itself, and its second bit makes the target
    // write the size and marker first.
    Seed("settings_record", "plain-defaults", 3, Bytes(&defaults, sizeof defaults));

    const KeyMaterial material = fuzz::FuzzKeyMaterial();
    const std::string& fieldSalt = BuiltinDeployment().fieldSalt;
    const std::string& keySalt = BuiltinDeployment().keySalt;
    Seed("key_block", "block", 0, EncodeKeyBlock(material, fieldSalt, keySalt));
    std::string content;
    // Each part is one length byte followed by its text, so a part must not exceed 255 bytes.
    for (const std::string* part :
         {&material.defaultDbPassword, &material.dbKeyPassphrase, &material.serverKeyPassphrase}) {
        content += static_cast<char>(part->size());
        content += *part;
    }
    Seed("key_block", "content", 1, content);
    Seed("key_block", "parts", 2, content);

    const std::string noteText = "A note\r\nwith two lines, \xe4\xb8\xad and some repeated text text text.";
    const std::string fieldKey = "5a0c3e9f71b2d4";
    Seed("decipher_field", "stored-plain", 0, EncipherField("Title", fieldKey, false));
    Seed("decipher_field", "stored-note", 1, EncipherField(noteText, fieldKey, true));
    std::string deflated(compressBound(noteText.size()), '\0');
    // Goes in as the room available, which compressBound makes large enough for the worst case,
    // and comes back as the length really used. Without the resize below, the stream would end in
    // leftover zero bytes.
    uLongf deflatedSize = deflated.size();
    compress(reinterpret_cast<Bytef*>(deflated.data()), &deflatedSize, reinterpret_cast<const Bytef*>(noteText.data()),
             noteText.size());
    deflated.resize(deflatedSize);
    Seed("decipher_field", "zlib-stream", 3, deflated);
    Seed("decipher_field", "round-trip", 5, noteText);

    Seed("base64_text", "base64", 0, Base64NoPadEncode(std::string(100, '\x9c') + noteText));
    Seed("base64_text", "binary-text", 1, CppSQLite3Binary::Encode(Bytes(&defaults, 64)));

    // The three fragments are object members without outer braces, so that they can be joined with
    // commas into one launch reply.
    const std::string announce = R"("announce":{"time":7,"link":"https://a/","msg":"Text","title":"Title"})";
    const std::string update =
        R"("update":{"inter_build":12,"download_link":"https://d/","desc_link":"https://e/","version":"1.2",)"
        R"("md5":"0123456789abcdef0123456789abcdef","signature":"c2ln"})";
    const std::string comment =
        R"("comment":{"msg":"m","link":"l","question_uuids":["aaaaaaaaaaaaaaaaaaaaaA","aaaaaaaaaaaaaaaaaaaaaB"]})";
    Seed("service_reply", "launch", 0,
         R"({"api":"launch","api_version":"0001",)" + announce + "," + update + "," + comment + "}");
    Seed("service_reply", "comment", 1, R"({"api":"comment","api_version":"0001","question_uuid":"q"})");
    // Pick 2 means a launch action read as an enciphered body, since (2 >> 1) % 3 is 1. The
    // passphrase must match the target's kPass.
    Seed("service_reply", "launch-body", 2,
         "\xEF\xBB\xBF" + EncipherField(R"({"api":"launch","api_version":"0001"})", "fuzz service pass", false));

    // The pick chooses both section and number: 3 looks up text 3 in the fourth section of the
    // target's list, kMessage.
    Seed("lang_files", "chinese-gbk", 3, BuiltinLangTable(kChineseLangTable));
    Seed("lang_files", "english", 1, BuiltinLangTable(kEnglishLangTable));
    // Covers a quoted value, a lower-case section name and spaces around the equals sign.
    Seed("lang_files", "utf16", 0, Utf16Le("[MESSAGE]\r\n1=One\r\n25=\"Quoted\"\r\n[menu]\r\n2 = Two \r\n"));
    Seed("lang_files", "utf8-bom", 2, "\xEF\xBB\xBF[LABEL]\n1=\xe4\xb8\xad\xe6\x96\x87\n2=x\r[PANEL]\r1=p");

    // The doubled backslashes put the escape sequences themselves into the file, for the reader to
    // unescape.
    SeedRaw("profile_ini", "profile",
            "; kept comment\n[Config]\nPath=/opt/velkin/velkin\nIP=sync.example.org\nPort=9400\nJunk line\n"
            "[Setting]\ndata=0a1b2c\n[Other]\nx=1\nesc=a\\\\b\\n\\x01 \\t\n");
    // Has a repeated section, a port that is not a number, text after a closing bracket and an
    // entry without a name.
    SeedRaw("profile_ini", "crlf", "[Config]\r\nFirstRun=1\r\nPort=nine\r\n[Config]\r\nPort=1\r\n[ odd ]x\r\n=v\r\n");

    // The pick is the key length, taken modulo 24: 5 makes "fuzzk" the key and leaves the link as
    // the text. The next seed uses 14 for its 14-character key, and the last has an empty key.
    Seed("url_scramble", "link", 5, "fuzzkhttps://example.org/a/b?q=1#top");
    Seed("url_scramble", "chinese", 14, "5a0c3e9f71b2d4\xe4\xb8\xad\xe6\x96\x87 title \xf0\x9f\x98\x80");
    Seed("url_scramble", "long", 0, std::string(300, 'a') + "/" + std::string(10, 'b'));

    const auto format = [](uint8_t mime, std::string_view bytes) {
        std::string out;
        out += static_cast<char>(mime);
        out += static_cast<char>(bytes.size() & 0xFF);
        out += static_cast<char>(bytes.size() >> 8);
        out += bytes;
        return out;
    };
    // UTF-16LE again, but without the byte order mark that Utf16Le would add.
    std::string mozUrl;
    for (const char c : std::string("https://example.org/\nExample"))
        mozUrl += std::string{c, '\0'};
    SeedRaw("drop_parse", "file", format(0, "file:///home/user/notes%20old.txt\r\n"));
    SeedRaw("drop_parse", "moz-url", format(1, mozUrl) + format(3, "https://example.org/"));
    SeedRaw("drop_parse", "netscape", format(2, "https://example.org/\nTitle"));
    SeedRaw("drop_parse", "text", format(3, "Some text \xe4\xb8\xad") + format(6, "plain"));
    SeedRaw("drop_parse", "uri-list", format(0, "# comment\r\nhttps://example.org/x\r\n"));
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "velkin-fuzz-seeds: %s\n", e.what());
    return 1;
}
