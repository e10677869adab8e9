// Files written by Velkin open in another implementation of the page format, and files
// written by it open in Velkin. The peer is SQLite3 Multiple Ciphers (AES-256, legacy mode),
// built by the test set-up when it could be fetched; without it these tests are skipped.

#include "store/codec/PageCodecVfs.h"
#include "store/sql/CppSQLite3DB.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace velkin {
namespace {

constexpr const char* kKey = "d8RieUfrShl9ybTEAb9jkw";

// Runs the peer and returns what it printed, or "error" when it failed.
std::string Peer(const std::string& db, const std::string& sql) {
    const std::string command = std::string("'") + VELKIN_PAGE_PEER + "' '" + db + "' '" + kKey + "' \"" + sql + "\"";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return "error";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return pclose(p) == 0 ? out : "error";
}

class PageFormatPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(VELKIN_PAGE_PEER))
            GTEST_SKIP() << "the second implementation of the page format was not built";
    }
    TempDir dir;
};

TEST_F(PageFormatPeer, PeerReadsOurFiles) {
    const std::string path = dir.File("ours.db");
    {
        CppSQLite3DB db;
        db.open(path, PageCodecVfsName());
        ASSERT_EQ(db.key(kKey), 0);
        db.execDML("CREATE TABLE t (id INTEGER PRIMARY KEY, szText TEXT); BEGIN;");
        for (int i = 0; i < 500; ++i) // several pages and an index
            db.execDML("INSERT INTO t (szText) VALUES ('row " + std::to_string(i) + "');");
        db.execDML("CREATE INDEX t_text ON t(szText); COMMIT;");
    }
    EXPECT_EQ(Peer(path, "SELECT count(*), max(szText) FROM t;"), "500|row 99\n");
    EXPECT_EQ(Peer(path, "PRAGMA integrity_check;"), "ok\n");
}

TEST_F(PageFormatPeer, WeReadThePeersFiles) {
    const std::string path = dir.File("theirs.db");
    ASSERT_NE(Peer(path, "CREATE TABLE t (id INTEGER PRIMARY KEY, szText TEXT);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<700) "
                         "INSERT INTO t (szText) SELECT 'peer ' || i FROM n;"),
              "error");
    CppSQLite3DB db;
    db.open(path, PageCodecVfsName(), false);
    ASSERT_EQ(db.key(kKey), 0);
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM t"), 700);
    CppSQLite3Query q = db.execQuery("PRAGMA integrity_check");
    EXPECT_EQ(q.getStringField(0), "ok");
    q.finalize();
    // And a change we make is still readable by the peer.
    db.execDML("DELETE FROM t WHERE id > 10;");
    db.close();
    EXPECT_EQ(Peer(path, "SELECT count(*) FROM t;"), "10\n");
}

} // namespace
} // namespace velkin
