// velkin-gen-store: build-time generators that use the store itself.
//
//   velkin-gen-store key-block INI PROGRAM
//       appends the key block made from INI's key material to PROGRAM (replacing one there).
//   velkin-gen-store template-db INI OUT
//       writes the empty database every new database is made from.
//   velkin-gen-store help-db INI HELP.txt OUT
//       writes the help database from the help text.
//
// Both databases are enciphered with the key of the empty password.

#include "config/Deployment.h"
#include "store/codec/PageCodecVfs.h"
#include "store/fields/Base64NoPad.h"
#include "store/fields/Identifiers.h"
#include "store/fields/SortKey.h"
#include "store/keys/KeyMaterial.h"
#include "store/records/Schema.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"
#include "tools/gen/FileIo.h"

#include <Poco/MD5Engine.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

using namespace velkin;
using namespace velkin::gen;

// Help items carry this creation time, so that the help database comes out the same at
// every build.
constexpr int kHelpTime = 1767225600; // 2026-01-01

// Failures are reported here, so callers only return 1, and `out` is assigned only after a
// successful parse.
bool LoadDeployment(const std::string& iniPath, Deployment& out) {
    std::string text, error;
    if (!ReadFile(iniPath, text)) {
        std::cerr << "velkin-gen-store: cannot read " << iniPath << "\n";
        return false;
    }
    auto parsed = ParseDeployment(text, KeyMaterialRule::Required, error);
    if (!parsed) {
        std::cerr << "velkin-gen-store: " << iniPath << ": " << error << "\n";
        return false;
    }
    out = std::move(*parsed);
    return true;
}

KeyMaterial MaterialOf(const Deployment& d) { return {d.defaultDbPassword, d.dbKeyPassphrase, d.serverKeyPassphrase}; }

// Puts the key block at the very end of the program. The file is read whole to find the place, but
// only the block is written, in place, so the program's other bytes stay as they are.
int AppendKeyBlock(const std::string& iniPath, const std::string& program) {
    Deployment d;
    if (!LoadDeployment(iniPath, d))
        return 1;
    const std::string block = EncodeKeyBlock(MaterialOf(d), d.fieldSalt, d.keySalt);
    std::string bytes;
    // A block is looked for in the last kKeyBlockSize bytes, so one of another size could not be
    // found again and is refused before the program is touched.
    if (block.size() != kKeyBlockSize || !ReadFile(program, bytes)) {
        std::cerr << "velkin-gen-store: cannot make the key block of " << program << "\n";
        return 1;
    }
    // A block already at the end (the program was not relinked) is replaced, not doubled.
    if (bytes.size() >= kKeyBlockSize &&
        DecodeKeyBlock(std::string_view(bytes).substr(bytes.size() - kKeyBlockSize), d.fieldSalt, d.keySalt))
        bytes.resize(bytes.size() - kKeyBlockSize);
    // Opening with in and out together keeps the existing contents; out alone would truncate the
    // program.
    std::fstream out(program, std::ios::binary | std::ios::in | std::ios::out);
    // bytes.size() is the length without an old block: a program of P bytes grows to P +
    // kKeyBlockSize on the first run, and a second run writes at P again.
    out.seekp(static_cast<std::streamoff>(bytes.size()));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    // A failed open, seek or write leaves the stream failed, so this one test covers them all.
    if (!out.flush()) {
        std::cerr << "velkin-gen-store: cannot write " << program << "\n";
        return 1;
    }
    return 0;
}

struct HelpItem {
    int depth = 0;
    std::string title;
    std::string text;
};

// Goes line by line: '#' lines are dropped, a run of '=' and a space starts an item, and other
// lines join the latest item's text. "== Setup" gives depth 2 and title "Setup"; "==Setup" is
// text.
std::vector<HelpItem> ParseHelp(const std::string& text) {
    std::vector<HelpItem> items;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#')
            continue;
        // The index of the first other character is also the number of '=' signs. It is 0 for an
        // ordinary line and npos for an empty line or one of '=' alone, which all count as text.
        const size_t depth = line.find_first_not_of('=');
        if (depth != 0 && depth != std::string::npos && line[depth] == ' ') {
            items.push_back({static_cast<int>(depth), line.substr(depth + 1), {}});
            continue;
        }
        if (items.empty())
            continue;
        items.back().text += line + "\n";
    }
    for (HelpItem& item : items) { // no blank lines around the text
        while (!item.text.empty() && item.text.front() == '\n')
            item.text.erase(0, 1);
        // Reduces the ending to one line feed, which the next step drops; blank lines inside the
        // text stay.
        while (item.text.size() >= 2 && item.text.substr(item.text.size() - 2) == "\n\n")
            item.text.pop_back();
        if (!item.text.empty() && item.text.back() == '\n')
            item.text.pop_back();
    }
    return items;
}

// Hashes the seed instead of drawing a random identifier, so an item keeps its identifier from
// build to build. As the seed is the path of titles, renaming an item changes its identifier and
// those of the items below it.
std::string StableUuid(const std::string& seed) {
    Poco::MD5Engine md5;
    md5.update("velkin help " + seed);
    const auto& d = md5.digest();
    return Base64NoPadEncode(std::string(reinterpret_cast<const char*>(d.data()), d.size()));
}

// Makes a fresh database at `out` (through a temporary file) and lets `fill` write it.
template <typename Fill> int MakeDatabase(const Deployment& d, const std::string& out, Fill&& fill) {
    // `out` is written only once the database is committed and closed. A failed run can leave the
    // temporary file behind; the next run removes it here.
    const std::string temp = out + ".tmp";
    std::remove(temp.c_str());
    // SQLite could take a leftover journal for an interrupted transaction and roll it back into
    // the new file.
    std::remove((temp + "-journal").c_str());
    try {
        CppSQLite3DB db;
        db.open(temp, PageCodecVfsName());
        // The key has to be set before the schema is created, since those pages are already
        // written with it.
        if (db.key(DeriveDbKey("", MaterialOf(d), d.keySalt)) != 0)
            throw CppSQLite3Exception(1000, "cannot key the new database");
        SqlTransaction transaction(db);
        CreateSchema(db);
        fill(db);
        transaction.Commit();
        db.close();
    } catch (const CppSQLite3Exception& e) {
        std::cerr << "velkin-gen-store: " << out << ": " << e.what() << "\n";
        return 1;
    }
    std::string bytes;
    if (!ReadFile(temp, bytes) || !WriteIfChanged(out, bytes)) {
        std::cerr << "velkin-gen-store: cannot write " << out << "\n";
        return 1;
    }
    std::remove(temp.c_str());
    return 0;
}

int TemplateDb(const std::string& iniPath, const std::string& out) {
    Deployment d;
    if (!LoadDeployment(iniPath, d))
        return 1;
    // No vk_user row: the first open of a new database adds it with its own creation time.
    return MakeDatabase(d, out, [](CppSQLite3DB&) {});
}

int HelpDb(const std::string& iniPath, const std::string& helpPath, const std::string& out) {
    Deployment d;
    std::string text;
    if (!LoadDeployment(iniPath, d))
        return 1;
    if (!ReadFile(helpPath, text)) {
        std::cerr << "velkin-gen-store: cannot read " << helpPath << "\n";
        return 1;
    }
    const std::vector<HelpItem> items = ParseHelp(text);
    // Nothing stands above the first item that could be its parent, so it has to be at depth 1.
    if (items.empty() || items.front().depth != 1) {
        std::cerr << "velkin-gen-store: " << helpPath << ": no items, or the first is not at the top\n";
        return 1;
    }
    return MakeDatabase(d, out, [&](CppSQLite3DB& db) {
        std::ostringstream user;
        user << "INSERT INTO vk_user (id,nCreateTime,nClientDbVersion) VALUES (1," << kHelpTime << "," << kDbVersion
             << ");";
        // Written here with the fixed time, because a row added at the first open would carry the
        // time of that open.
        db.execDML(user.str());
        // Place every item: its parent is the last item one level up, its previous sibling the
        // last item at its own level since that parent.
        const size_t n = items.size();
        std::vector<std::string> uuids(n);
        std::vector<int> parentOf(n, -1), previousOf(n, -1), children(n, 0);
        // lastAt[L] is the index of the latest item at level L that can still get a sibling, or
        // -1. Levels run from 1 to 16, so slot 0 stays unused.
        std::vector<int> lastAt(17, -1);
        std::vector<std::string> path;
        for (size_t i = 0; i < n; ++i) {
            const int depth = std::min(items[i].depth, 16);
            // Cuts the path back to the levels above this item: after "A" and its child "B", a
            // level 2 item "C" gets the seed "A/C/".
            path.resize(depth - 1);
            path.push_back(items[i].title);
            std::string seed;
            for (const std::string& t : path)
                seed += t + "/";
            uuids[i] = StableUuid(seed);
            parentOf[i] = depth > 1 ? lastAt[depth - 1] : -1;
            previousOf[i] = lastAt[depth];
            if (parentOf[i] >= 0)
                ++children[parentOf[i]];
            lastAt[depth] = static_cast<int>(i);
            // Closes the deeper levels, so that siblings share a parent. Depths 1, 2, 2, 1, 2 give
            // parents -1, 0, 0, -1, 3 and previous siblings -1, -1, 1, 0, -1; without this the
            // last item would follow item 2, a child of item 0.
            std::fill(lastAt.begin() + depth + 1, lastAt.end(), -1);
        }
        // A second pass, because a child count is final only when all items have been placed.
        for (size_t i = 0; i < n; ++i) {
            const HelpItem& item = items[i];
            CppSQLite3Statement s = db.compileStatement(
                "INSERT INTO vk_item (szUuid,nCreateTime,nUpdateTime,bSynced,szTitle,szTitleSort) VALUES (?,?,?,1,?,?)");
            s.bind(1, uuids[i]);
            s.bind(2, kHelpTime);
            s.bind(3, kHelpTime);
            s.bind(4, item.title);
            s.bind(5, MakeSortKey(item.title));
            s.execDML();
            CppSQLite3Statement doc = db.compileStatement(
                "INSERT INTO vk_doc (szUuid,bSynced,nDocSize,szDoc) VALUES (?,1,?,?)");
            doc.bind(1, uuids[i]);
            doc.bind(2, static_cast<int>(item.text.size()));
            doc.bind(3, item.text);
            doc.execDML();
            CppSQLite3Statement tree = db.compileStatement("INSERT INTO vk_tree (szUuid,szParentUuid,szPreviousUuid,"
                                                           "nChildren,bExpand,bSynced) VALUES (?,?,?,?,1,1)");
            tree.bind(1, uuids[i]);
            // An empty string stands for no parent, and in the next column for no previous
            // sibling.
            tree.bind(2, parentOf[i] >= 0 ? uuids[parentOf[i]] : std::string());
            tree.bind(3, previousOf[i] >= 0 ? uuids[previousOf[i]] : std::string());
            tree.bind(4, children[i]);
            tree.execDML();
        }
    });
}

} // namespace

// Argument counts must match exactly. Returns 0 when done, 1 when a generator fails and 2 for
// wrong usage.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "key-block" && argc == 4)
        return AppendKeyBlock(argv[2], argv[3]);
    if (command == "template-db" && argc == 4)
        return TemplateDb(argv[2], argv[3]);
    if (command == "help-db" && argc == 5)
        return HelpDb(argv[2], argv[3], argv[4]);
    std::cerr << "usage: velkin-gen-store key-block INI PROGRAM | template-db INI OUT | help-db INI HELP OUT\n";
    return 2;
}
