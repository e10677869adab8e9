// The page codec on real files: the format checked against an independent reading of it,
// nothing plain on disk, wrong keys, crashes in the middle of a transaction and of a re-key.

#include "store/codec/PageCipher.h"
#include "store/codec/PageCodecVfs.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "tests/support/Slurp.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace velkin {
namespace {

using namespace std::string_literals;

// ---- a spy under the codec: sees every file SQLite opens on the disk ------------------------

std::atomic<int> g_diskTempOpens{0};
sqlite3_vfs* g_realVfs = nullptr;

int SpyOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    if (flags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB))
        ++g_diskTempOpens;
    return g_realVfs->xOpen(g_realVfs, name, f, flags, outFlags);
}

// Registered as the default before the codec first looks for the default to wrap.
const bool g_spyRegistered = [] {
    g_realVfs = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs spy = *g_realVfs;
    spy.zName = "velkin-test-spy";
    spy.xOpen = SpyOpen;
    // Every other method is the real one's and uses the real one's own data.
    sqlite3_vfs_register(&spy, 1);
    return true;
}();

// ---- helpers ------------------------------------------------------------------------------

using testing::Slurp;

constexpr const char* kKey = "d8RieUfrShl9ybTEAb9jkw";
constexpr const char* kOtherKey = "Zq3xYV0b7uTLkC9pWmNa4e";

void OpenKeyed(CppSQLite3DB& db, const std::string& path, std::string_view key) {
    db.open(path, PageCodecVfsName());
    ASSERT_EQ(db.key(key), SQLITE_OK);
}

// Makes a database of `rows` rows whose texts carry `marker`.
void MakeDatabase(const std::string& path, int rows, const std::string& marker) {
    CppSQLite3DB db;
    OpenKeyed(db, path, kKey);
    db.execDML("CREATE TABLE t (id INTEGER PRIMARY KEY, szText TEXT); BEGIN;");
    CppSQLite3Statement s = db.compileStatement("INSERT INTO t (szText) VALUES (?)");
    for (int i = 0; i < rows; ++i) {
        s.bind(1, marker + " row " + std::to_string(i) + std::string(100, 'x'));
        s.execDML();
    }
    db.execDML("COMMIT;");
}

int RowCount(const std::string& path, std::string_view key) {
    CppSQLite3DB db;
    db.open(path, PageCodecVfsName(), false);
    if (db.key(key) != SQLITE_OK)
        return -1;
    return db.execScalar("SELECT count(*) FROM t");
}

std::string IntegrityCheck(const std::string& path, std::string_view key) {
    CppSQLite3DB db;
    db.open(path, PageCodecVfsName(), false);
    if (db.key(key) != SQLITE_OK)
        return "key refused";
    CppSQLite3Query q = db.execQuery("PRAGMA integrity_check");
    return q.getStringField(0);
}

// Runs `body` in a child process that is killed (SIGKILL) by `body` itself or ends normally.
template <typename Body> int InChild(Body&& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// ---- the format, read independently ---------------------------------------------------------

void Sha256(const uint8_t* in, size_t len, uint8_t out[32]) {
    unsigned outLen = 0;
    EVP_Digest(in, len, out, &outLen, EVP_sha256(), nullptr);
}

TEST(PageCodec, PagesFollowTheDocumentedFormat) {
    TempDir dir;
    const std::string path = dir.File("f.db");
    MakeDatabase(path, 50, "format");
    const std::string file = Slurp(path);
    ASSERT_GE(file.size(), 8192u);

    // The key schedule and the page key and IV of page 2, computed here from the format's
    // description alone.
    const uint8_t padding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                 0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
    uint8_t k[32];
    std::memcpy(k, kKey, 22);
    std::memcpy(k + 22, padding, 10);
    Sha256(k, 32, k);
    for (int i = 0; i < 4001; ++i)
        Sha256(k, 32, k);
    auto decipherPage = [&](uint32_t n, size_t size) {
        uint8_t material[40];
        std::memcpy(material, k, 32);
        std::memcpy(material + 32, &n, 4); // little-endian machine
        std::memcpy(material + 36, "sAlT", 4);
        uint8_t pageKey[32];
        Sha256(material, sizeof material, pageKey);
        int32_t z = static_cast<int32_t>(n + 1);
        uint8_t seed[16];
        for (int i = 0; i < 4; ++i) {
            const int32_t q = z / 52774;
            z = 40692 * (z - 52774 * q) - 3791 * q;
            if (z < 0)
                z += 2147483399;
            std::memcpy(seed + 4 * i, &z, 4);
        }
        uint8_t iv[16];
        unsigned ivLen = 0;
        EVP_Digest(seed, 16, iv, &ivLen, EVP_md5(), nullptr);
        std::string plain(size, '\0');
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, pageKey, iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(plain.data()), &len,
                          reinterpret_cast<const uint8_t*>(file.data()) + (n - 1) * size, static_cast<int>(size));
        EVP_CIPHER_CTX_free(ctx);
        return plain;
    };
    const std::string page1 = decipherPage(1, 4096);
    EXPECT_EQ(page1.substr(0, 16), "SQLite format 3\0"s) << "page 1 is wholly enciphered, header included";
    EXPECT_EQ(page1.substr(16, 2), "\x10\x00"s);
    EXPECT_NE(file.substr(0, 16), "SQLite format 3\0"s);
    // The other pages hold the rows: their plain forms have the row texts.
    int pagesWithRows = 0;
    for (uint32_t n = 2; n <= file.size() / 4096; ++n)
        pagesWithRows += decipherPage(n, 4096).find("format row") != std::string::npos;
    EXPECT_GE(pagesWithRows, 1);
}

TEST(PageCodec, NothingPlainReachesTheDisk) {
    TempDir dir;
    const std::string path = dir.File("m.db");
    const std::string marker = "MARKER-7c1e";
    MakeDatabase(path, 400, marker);
    EXPECT_EQ(Slurp(path).find(marker), std::string::npos);

    // Rewrite every row in a transaction with a tiny cache, so that changed pages spill into
    // the file and the old ones into the journal before the commit; look at both then.
    CppSQLite3DB db;
    OpenKeyed(db, path, kKey);
    db.execDML("PRAGMA cache_size=2; BEGIN; UPDATE t SET szText=replace(szText,'row','ROW');");
    db.execDML("CREATE TEMP TABLE scratch AS SELECT * FROM t ORDER BY szText DESC;");
    const std::string journal = Slurp(path + "-journal");
    EXPECT_GT(journal.size(), 4096u) << "the journal should hold page images";
    EXPECT_EQ(journal.find(marker), std::string::npos);
    EXPECT_EQ(Slurp(path).find(marker), std::string::npos);
    db.execDML("ROLLBACK;");
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM t WHERE szText GLOB '*ROW*'"), 0);
    EXPECT_EQ(g_diskTempOpens.load(), 0) << "temporary tables and sorts must stay in memory";
}

TEST(PageCodec, WrongKeysAndForeignFilesAreRefused) {
    TempDir dir;
    const std::string path = dir.File("k.db");
    MakeDatabase(path, 10, "k");
    const std::string before = Slurp(path);

    CppSQLite3DB wrong;
    wrong.open(path, PageCodecVfsName(), false);
    EXPECT_EQ(wrong.key(kOtherKey), SQLITE_NOTADB);
    EXPECT_THROW(wrong.execScalar("SELECT count(*) FROM t"), CppSQLite3Exception);
    wrong.close();

    CppSQLite3DB unkeyed; // the enciphered file is not a database to plain SQLite
    unkeyed.open(path);
    EXPECT_THROW(unkeyed.execScalar("SELECT count(*) FROM sqlite_master"), CppSQLite3Exception);
    unkeyed.close();
    EXPECT_EQ(Slurp(path), before) << "refused keys must not write";

    const std::string plain = dir.File("plain.db");
    {
        CppSQLite3DB p;
        p.open(plain);
        p.execDML("CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    }
    CppSQLite3DB keyedPlain;
    keyedPlain.open(plain, PageCodecVfsName());
    EXPECT_EQ(keyedPlain.key(kKey), SQLITE_NOTADB);

    for (const std::string& damaged : {"short"s, std::string(3000, '\x5a')}) {
        const std::string p = dir.File("damaged.db");
        std::ofstream(p, std::ios::binary | std::ios::trunc) << damaged;
        CppSQLite3DB db;
        db.open(p, PageCodecVfsName(), false);
        EXPECT_EQ(db.key(kKey), SQLITE_NOTADB);
    }

    CppSQLite3DB closed;
    EXPECT_EQ(closed.key(kKey), 10);
    EXPECT_EQ(closed.rekey(kKey), 10);
}

TEST(PageCodec, TruncatedFileGivesAnErrorNotACrash) {
    TempDir dir;
    const std::string path = dir.File("t.db");
    MakeDatabase(path, 300, "cut");
    std::filesystem::resize_file(path, 4096 * 3 + 1000);
    CppSQLite3DB db;
    db.open(path, PageCodecVfsName(), false);
    ASSERT_EQ(db.key(kKey), SQLITE_OK); // page 1 is intact
    EXPECT_THROW(
        {
            db.execScalar("SELECT count(*) FROM t");
            CppSQLite3Query q = db.execQuery("PRAGMA integrity_check");
            if (q.getStringField(0) != "ok")
                throw CppSQLite3Exception(11, "damaged");
        },
        CppSQLite3Exception);
}

TEST(PageCodec, CrashMidTransactionRollsBackOnlyWithTheRightKey) {
    TempDir dir;
    const std::string path = dir.File("c.db");
    MakeDatabase(path, 400, "crash");

    const int status = InChild([&] {
        CppSQLite3DB db;
        db.open(path, PageCodecVfsName());
        db.key(kKey);
        db.execDML("PRAGMA cache_size=2; BEGIN; DELETE FROM t WHERE id % 2 = 0; UPDATE t SET szText='gone';");
        raise(SIGKILL); // dies with pages of the transaction in the file and a hot journal
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(path + "-journal"));

    // A wrong key must not play the journal back (its images would decipher to garbage).
    EXPECT_EQ(RowCount(path, kOtherKey), -1);
    EXPECT_TRUE(std::filesystem::exists(path + "-journal"));

    EXPECT_EQ(RowCount(path, kKey), 400);
    EXPECT_EQ(IntegrityCheck(path, kKey), "ok");
}

bool KillAtStep(int step) {
    static int killAt = 0;
    if (step < 0) {
        killAt = -step;
        return true;
    }
    if (step == killAt)
        raise(SIGKILL);
    return true;
}

TEST(PageCodec, RekeyRewritesEveryPageAndSurvivesACrashAtAnyStep) {
    TempDir dir;
    const std::string path = dir.File("r.db");
    MakeDatabase(path, 300, "rekey");
    const std::string before = Slurp(path);
    {
        CppSQLite3DB db;
        OpenKeyed(db, path, kKey);
        ASSERT_EQ(db.rekey(kOtherKey), SQLITE_OK);
        EXPECT_EQ(db.execScalar("SELECT count(*) FROM t"), 300) << "the connection stays usable";
    }
    EXPECT_EQ(RowCount(path, kKey), -1);
    EXPECT_EQ(RowCount(path, kOtherKey), 300);
    const std::string after = Slurp(path);
    ASSERT_EQ(after.size(), before.size());
    for (size_t page = 0; page < after.size() / 4096; ++page)
        EXPECT_NE(after.substr(page * 4096, 4096), before.substr(page * 4096, 4096)) << "page " << page + 1;

    // Killed after the copy (old file still in place), after the rename (new file in place),
    // and at arbitrary moments: the file always opens with exactly one of the two keys.
    for (int step : {1, 2}) {
        const int status = InChild([&] {
            KillAtStep(-step);
            SetRekeyStepHook(KillAtStep);
            RekeyDatabaseFile(path, kOtherKey, kKey);
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        const bool renamed = step == 2;
        EXPECT_EQ(RowCount(path, renamed ? kKey : kOtherKey), 300) << "step " << step;
        EXPECT_EQ(RowCount(path, renamed ? kOtherKey : kKey), -1) << "step " << step;
        if (renamed) { // back to the other key for the next round
            ASSERT_EQ(RekeyDatabaseFile(path, kKey, kOtherKey), SQLITE_OK);
        }
    }
    std::string current = kOtherKey;
    for (int delayUs : {200, 1500, 4000, 9000, 20000}) {
        const std::string next = current == kKey ? kOtherKey : kKey;
        const pid_t pid = fork();
        if (pid == 0) {
            RekeyDatabaseFile(path, current, next);
            _exit(0);
        }
        usleep(delayUs);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const int withCurrent = RowCount(path, current);
        const int withNext = RowCount(path, next);
        EXPECT_TRUE((withCurrent == 300) != (withNext == 300)) << delayUs << " us";
        if (withNext == 300) {
            current = next;
        }
        EXPECT_EQ(IntegrityCheck(path, current), "ok");
    }
}

TEST(PageCodec, AnEmptyKeyIsRefusedNotTakenForPlainPages) {
    TempDir dir;
    const std::string path = dir.File("e.db");
    MakeDatabase(path, 10, "empty key");
    const std::string before = Slurp(path);
    {
        CppSQLite3DB db;
        db.open(path, PageCodecVfsName(), false);
        EXPECT_NE(db.key(""), SQLITE_OK);
        EXPECT_THROW(db.execScalar("SELECT count(*) FROM sqlite_master"), CppSQLite3Exception);
    }
    EXPECT_EQ(Slurp(path), before);
    EXPECT_NE(RekeyDatabaseFile(path, kKey, ""), SQLITE_OK);
    EXPECT_NE(RekeyDatabaseFile(path, "", kKey), SQLITE_OK);
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(RowCount(path, kKey), 10);

    // A new file keyed with nothing gets no plain page either.
    const std::string fresh = dir.File("fresh.db");
    {
        CppSQLite3DB db;
        db.open(fresh, PageCodecVfsName());
        EXPECT_NE(db.key(""), SQLITE_OK);
        EXPECT_THROW(db.execDML("CREATE TABLE t (x); INSERT INTO t VALUES ('plain?');"), CppSQLite3Exception);
    }
    EXPECT_EQ(Slurp(fresh), "");
}

TEST(PageCodec, KeysAreKeptOnlyWhileTheyAreOfUse) {
    TempDir dir;
    const std::string path = dir.File("a.db"), other = dir.File("b.db");
    MakeDatabase(path, 1, "kept");
    EXPECT_TRUE(PageCipher::IsKept(kKey)) << "the key that opened the last file";
    {
        CppSQLite3DB wrong;
        wrong.open(path, PageCodecVfsName(), false);
        ASSERT_EQ(wrong.key(kOtherKey), SQLITE_NOTADB);
        EXPECT_FALSE(PageCipher::IsKept(kOtherKey)) << "a key that did not open the file";
    }
    EXPECT_FALSE(PageCipher::IsKept(kOtherKey));
    EXPECT_TRUE(PageCipher::IsKept(kKey));
    {
        CppSQLite3DB db;
        OpenKeyed(db, other, kOtherKey);
        db.execDML("CREATE TABLE t (x);");
        EXPECT_FALSE(PageCipher::IsKept(kKey)) << "no connection of the first file is left";
    }
    EXPECT_TRUE(PageCipher::IsKept(kOtherKey));
    EXPECT_FALSE(PageCipher::IsKept(kKey));
}

TEST(PageCodec, KeyScheduleIsKeptPerKeyText) {
    EXPECT_EQ(PageCipher::ForKey(kKey), PageCipher::ForKey(kKey));
    EXPECT_NE(PageCipher::ForKey(kKey), PageCipher::ForKey(kOtherKey));
    // The first 32 bytes of a page decipher on their own.
    uint8_t page[4096];
    for (size_t i = 0; i < sizeof page; ++i)
        page[i] = static_cast<uint8_t>(i * 13);
    uint8_t enciphered[4096], head[32];
    const auto cipher = PageCipher::ForKey(kKey);
    ASSERT_TRUE(cipher->Encipher(1, page, enciphered, sizeof page));
    ASSERT_TRUE(cipher->Decipher(1, enciphered, head, sizeof head));
    EXPECT_EQ(std::memcmp(head, page, 32), 0);
}

} // namespace
} // namespace velkin
