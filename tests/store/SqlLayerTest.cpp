#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin {
namespace {

// Runs `f` and returns the message of the CppSQLite3Exception it throws ("" if none).
template <typename F> std::string ThrownMessage(F&& f, int* code = nullptr) {
    try {
        f();
    } catch (const CppSQLite3Exception& e) {
        if (code)
            *code = e.errorCode();
        return e.errorMessage();
    }
    return {};
}

class SqlLayer : public ::testing::Test {
protected:
    void SetUp() override {
        db.open(dir.File("t.db"));
        db.execDML("CREATE TABLE t (szName TEXT, nValue INTEGER);");
    }
    TempDir dir;
    CppSQLite3DB db;
};

TEST_F(SqlLayer, ExecRunsEveryStatementAndCountsTheLast) {
    const int changed = db.execDML("INSERT INTO t VALUES ('a',1); INSERT INTO t VALUES ('b',2);"
                                   "UPDATE t SET nValue=9 WHERE szName='a';");
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM t"), 2);
    EXPECT_EQ(db.busyTimeout(), 60000);
}

TEST_F(SqlLayer, FieldsGiveDefaultsForNull) {
    db.execDML("INSERT INTO t VALUES (NULL, NULL);");
    CppSQLite3Query q = db.execQuery("SELECT szName, nValue FROM t");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.getStringField("szName", ""), "");
    EXPECT_EQ(q.getStringField("szName", "dflt"), "dflt");
    EXPECT_EQ(q.getIntField("nValue", 0), 0);
    EXPECT_EQ(q.getIntField("nValue", 7), 7);
    q.nextRow();
    EXPECT_TRUE(q.eof());
}

TEST_F(SqlLayer, StatementsBindByPosition) {
    CppSQLite3Statement s = db.compileStatement("INSERT INTO t VALUES (?, ?)");
    // A bound quote is data, never SQL.
    s.bind(1, "it's");
    s.bind(2, 5);
    EXPECT_EQ(s.execDML(), 1);
    s.bind(1, std::string_view());
    s.bind(2, 6);
    EXPECT_EQ(s.execDML(), 1);

    CppSQLite3Statement q = db.compileStatement("SELECT szName FROM t WHERE nValue=?");
    q.bind(1, 6);
    CppSQLite3Query rows = q.execQuery();
    ASSERT_FALSE(rows.eof());
    EXPECT_FALSE(rows.fieldIsNull(0)) << "an empty text must be stored as '', not NULL";
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM t WHERE szName='it''s'"), 1);
}

TEST_F(SqlLayer, TableTest) {
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_FALSE(db.tableExists("vk_user"));
    EXPECT_FALSE(db.tableExists("t' OR '1'='1"));
}

TEST_F(SqlLayer, FailuresCarryCodeAndReadableMessage) {
    int code = 0;
    EXPECT_EQ(ThrownMessage([&] { db.execQuery("SELECT nMissing FROM t"); }, &code),
              "SQLITE_ERROR[1]: no such column: nMissing");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ThrownMessage([&] { db.execDML("INSERT INTO nowhere VALUES (1)"); }, &code),
              "SQLITE_ERROR[1]: no such table: nowhere");

    db.execDML("INSERT INTO t VALUES ('a', 1)");
    CppSQLite3Query q = db.execQuery("SELECT szName FROM t");
    EXPECT_EQ(ThrownMessage([&] { q.getIntField("nope"); }, &code),
              "CPPSQLITE_ERROR[1000]: Invalid field name requested");
    EXPECT_EQ(code, CPPSQLITE_ERROR);
    EXPECT_EQ(ThrownMessage([&] { q.getIntField(3); }), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    q.finalize();
    EXPECT_EQ(ThrownMessage([&] { q.eof(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");

    CppSQLite3DB closed;
    EXPECT_EQ(ThrownMessage([&] { closed.execDML("SELECT 1"); }), "CPPSQLITE_ERROR[1000]: Database not open");
}

TEST_F(SqlLayer, ConstraintAndBusyCodesAreNamed) {
    db.execDML("CREATE TABLE k (id INTEGER PRIMARY KEY); INSERT INTO k VALUES (1);");
    int code = 0;
    EXPECT_EQ(ThrownMessage([&] { db.execDML("INSERT INTO k VALUES (1)"); }, &code).rfind("SQLITE_CONSTRAINT[19]: ", 0),
              0u);

    // A second connection waits for the busy timeout, then reports SQLITE_BUSY.
    db.execDML("BEGIN EXCLUSIVE;");
    CppSQLite3DB other;
    other.setBusyTimeout(50);
    other.open(dir.File("t.db"));
    EXPECT_EQ(ThrownMessage([&] { other.execDML("INSERT INTO t VALUES ('x', 1)"); }, &code)
                  .rfind("SQLITE_BUSY[5]: ", 0),
              0u);
    db.execDML("COMMIT;");

    EXPECT_STREQ(CppSQLite3Exception::errorCodeAsString(101), "SQLITE_DONE");
    EXPECT_STREQ(CppSQLite3Exception::errorCodeAsString(4242), "UNKNOWN_ERROR");
}

// What a transaction guard leaves behind, for each way the work inside it ends and each BEGIN
// form: only committed rows stay, and the connection is outside any transaction afterwards
// (else the connection's next BEGIN would fail), even when COMMIT itself failed or SQLite had
// already ended the transaction.
TEST_F(SqlLayer, TransactionGuardKeepsOnlyWhatWasCommitted) {
    db.execDML("PRAGMA foreign_keys=ON; CREATE TABLE parent (id INTEGER PRIMARY KEY);"
               "CREATE TABLE child (parentId INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
    struct Case {
        const char* name;
        const char* work;
        bool commit;
        bool commitThrows;
        int rowsKept;
    };
    const Case cases[] = {
        {"left without commit", "INSERT INTO t VALUES ('a', 1);", false, false, 0},
        {"committed", "INSERT INTO t VALUES ('a', 1);", true, false, 1},
        // The foreign key is checked at COMMIT, which fails and leaves the transaction open.
        {"commit refused", "INSERT INTO t VALUES ('a', 1); INSERT INTO child VALUES (7);", true, true, 0},
        // The guard's own ROLLBACK then fails: no transaction is active.
        {"ended under the guard", "INSERT INTO t VALUES ('a', 1); ROLLBACK;", false, false, 0},
    };
    for (const auto begin : {SqlTransaction::Begin::Deferred, SqlTransaction::Begin::Immediate}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (begin == SqlTransaction::Begin::Immediate ? ", immediate" : ""));
            db.execDML("DELETE FROM t; DELETE FROM child;");
            bool threw = false;
            EXPECT_NO_THROW({
                SqlTransaction tx(db, begin);
                db.execDML(c.work);
                if (c.commit) {
                    try {
                        tx.Commit();
                    } catch (const CppSQLite3Exception&) {
                        threw = true;
                    }
                }
            });
            EXPECT_EQ(threw, c.commitThrows);
            EXPECT_EQ(db.execScalar("SELECT count(*) FROM t;"), c.rowsKept);
            EXPECT_EQ(db.execScalar("SELECT count(*) FROM child;"), 0);
            EXPECT_NO_THROW(db.execDML("BEGIN; ROLLBACK;"));
        }
    }
}

// An immediate transaction holds the write lock from its start, so a second writer is refused
// at once; a deferred one takes it only at its first write.
TEST_F(SqlLayer, TransactionGuardTakesTheWriteLockAsAsked) {
    CppSQLite3DB other;
    other.setBusyTimeout(0);
    other.open(dir.File("t.db"));
    for (const auto begin : {SqlTransaction::Begin::Deferred, SqlTransaction::Begin::Immediate}) {
        const bool immediate = begin == SqlTransaction::Begin::Immediate;
        SCOPED_TRACE(immediate ? "immediate" : "deferred");
        SqlTransaction tx(db, begin);
        int code = 0;
        const std::string refused =
            ThrownMessage([&] { SqlTransaction second(other, SqlTransaction::Begin::Immediate); }, &code);
        EXPECT_EQ(!refused.empty(), immediate) << refused;
        if (immediate)
            EXPECT_EQ(code, 5); // SQLITE_BUSY
    }
}

} // namespace
} // namespace velkin
