/*
 * Keeps accounts, notebooks and their synced rows in one SQLite file in WAL mode. Database
 * operations borrow a connection from a pool through a Lease and run under Guarded. A sync starts
 * with BeginRun, which takes the notebook's in-process lock, and goes on with ChangesSince and
 * Store on the returned run; destroying the run frees the lock. Rows carry the server time of the
 * run that wrote them, and by it a later run finds what a client lacks. Statements and
 * transactions are declared after their Lease, so that they end before the connection goes back.
 */
#include "server/storage/sqlite/SqliteStorage.h"

#include "server/storage/RecordColumns.h"
#include "server/storage/sqlite/SqliteRows.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <type_traits>

namespace velkin::server {
namespace {

constexpr int kSchemaVersion = 1;
// How long a statement waits for another connection's lock before SQLite reports busy: 30 seconds.
constexpr int kBusyTimeoutMs = 30000;

// Items and tags keep deleted rows as tombstones and so have a flag; doc and tree have none, since
// Store removes their rows with the item. The (notebook_id, time) indexes serve the time>? reads
// of ChangesSince.
constexpr const char* kSchema = R"sql(
CREATE TABLE account (
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created INTEGER NOT NULL);
CREATE TABLE notebook (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    account_id INTEGER NOT NULL REFERENCES account(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    server_key TEXT NOT NULL,
    last_time INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL);
CREATE INDEX notebook_account ON notebook(account_id);
CREATE TABLE item (
    notebook_id INTEGER NOT NULL REFERENCES notebook(id) ON DELETE CASCADE,
    uuid TEXT NOT NULL,
    time INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    create_time INTEGER NOT NULL DEFAULT 0,
    open_url_key INTEGER NOT NULL DEFAULT 0,
    paste_key INTEGER NOT NULL DEFAULT 0,
    browser INTEGER NOT NULL DEFAULT 0,
    state INTEGER NOT NULL DEFAULT 0,
    url TEXT NOT NULL DEFAULT '',
    title_sort TEXT NOT NULL DEFAULT '',
    url_sort TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '',
    pwd_tip TEXT NOT NULL DEFAULT '',
    checksum TEXT NOT NULL DEFAULT '',
    website_md5 TEXT NOT NULL DEFAULT '',
    url_md5 TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (notebook_id, uuid)) WITHOUT ROWID;
CREATE INDEX item_time ON item(notebook_id, time);
CREATE TABLE doc (
    notebook_id INTEGER NOT NULL REFERENCES notebook(id) ON DELETE CASCADE,
    uuid TEXT NOT NULL,
    time INTEGER NOT NULL,
    doc_size INTEGER NOT NULL DEFAULT 0,
    first_visible INTEGER NOT NULL DEFAULT 0,
    doc TEXT NOT NULL DEFAULT '',
    login TEXT NOT NULL DEFAULT '',
    password TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (notebook_id, uuid)) WITHOUT ROWID;
CREATE INDEX doc_time ON doc(notebook_id, time);
CREATE TABLE tree (
    notebook_id INTEGER NOT NULL REFERENCES notebook(id) ON DELETE CASCADE,
    uuid TEXT NOT NULL,
    time INTEGER NOT NULL,
    children INTEGER NOT NULL DEFAULT 0,
    parent TEXT NOT NULL DEFAULT '',
    previous TEXT NOT NULL DEFAULT '',
    expand INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (notebook_id, uuid)) WITHOUT ROWID;
CREATE INDEX tree_time ON tree(notebook_id, time);
CREATE TABLE tag (
    notebook_id INTEGER NOT NULL REFERENCES notebook(id) ON DELETE CASCADE,
    uuid TEXT NOT NULL,
    time INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    counts INTEGER NOT NULL DEFAULT 0,
    title TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (notebook_id, uuid)) WITHOUT ROWID;
CREATE INDEX tag_time ON tag(notebook_id, time);
)sql";

long long Now() {
    return static_cast<long long>(std::time(nullptr));
}

// Runs `work`, turning the SQL layer's exceptions into StorageError.
template <class Work> auto Guarded(const char* what, Work work) -> decltype(work()) {
    // Only the SQL layer's exception is caught, so a StorageError thrown inside `work` reaches the
    // caller with its own text and no prefix.
    try {
        return work();
    } catch (const CppSQLite3Exception& e) {
        throw StorageError(std::string(what) + ": " + e.errorMessage());
    }
}

// One run on a notebook whose lock BeginRun has already taken; the destructor gives that lock up.
// Between calls it holds no connection, as ChangesSince and Store each lease their own, so an idle
// run ties up none.
class SqliteRun : public NotebookRun {
public:
    SqliteRun(SqliteStorage& storage, Notebook notebook, bool create)
        : m_storage(storage), m_notebook(std::move(notebook)), m_create(create) {
        // A notebook still to be created has no row, so m_id and m_lastTime stay 0 until Store. An
        // existing one is looked up again, since it may have been removed after the caller found
        // it.
        if (!m_create)
            Guarded("begin run", [&] {
                auto db = m_storage.Connect();
                auto st = db->compileStatement("SELECT id, last_time FROM notebook WHERE uuid=?;");
                st.bind(1, m_notebook.uuid);
                auto q = st.execQuery();
                if (q.eof())
                    throw StorageError("the notebook was removed");
                m_id = q.getInt64Field(0);
                m_lastTime = static_cast<uint32_t>(q.getInt64Field(1));
                return 0;
            });
    }
    ~SqliteRun() override {
        // Released before the checkpoint, so that the next run on this notebook does not wait for
        // the log to be copied.
        m_storage.Locks().Release(m_notebook.uuid);
        if (m_stored)
            m_storage.Checkpoint();
    }

    uint32_t LastTime() override { return m_lastTime; }
    sync::SyncBatch ChangesSince(uint32_t since) override;
    uint32_t Store(const sync::SyncBatch& batch) override;

private:
    SqliteStorage& m_storage;
    Notebook m_notebook;
    bool m_create;
    long long m_id = 0;
    // The newest server time this run knows of: read at the start, read again by Store, and moved
    // on after its commit.
    uint32_t m_lastTime = 0;
    bool m_stored = false;
};

// Collects what was stamped later than `since`: live records whole, tombstones as bare
// identifiers. With since=100 and a last time of 120 it returns rows stamped 101 to 120; those
// stamped 100 count as already known to the client.
sync::SyncBatch SqliteRun::ChangesSince(uint32_t since) {
    sync::SyncBatch out;
    // No row is newer than its notebook's last time, so a client that is up to date costs no
    // query.
    if (m_create || since >= m_lastTime)
        return out;
    return Guarded("read changes", [&] {
        auto db = m_storage.Connect();
        // One read transaction, so that every table is read at the same point.
        SqlTransaction read(*db);
        // Each statement passed here must take the notebook id as its first parameter and `since`
        // as its second.
        auto query = [&](const std::string& sql, auto each) {
            auto st = db->compileStatement(sql);
            st.bind(1, m_id);
            st.bind(2, static_cast<long long>(since));
            for (auto q = st.execQuery(); !q.eof(); q.nextRow())
                each(q);
        };
        // The record type follows from the target vector, so the select must list the columns of
        // that same type, or the fields are filled from the wrong ones.
        auto records = [&](const std::string& sql, auto& into) {
            using Record = typename std::remove_reference_t<decltype(into)>::value_type;
            query(sql, [&](CppSQLite3Query& q) { into.push_back(sqlite::ReadRecord<Record>(q)); });
        };
        static const std::string kItems = "SELECT " + rows::ColumnList(rows::kRecordColumns<sync::ItemRecord>) +
                                          " FROM item WHERE notebook_id=? AND time>? AND deleted=0;";
        // Tree positions and documents go out only with a live item: a client applies them
        // to its own item rows, and an item deleted here is gone there.
        static const std::string kTree = "SELECT " + rows::ColumnList(rows::kRecordColumns<sync::TreeRecord>, "t.") +
                                         " FROM tree t JOIN item i ON i.notebook_id=t.notebook_id AND i.uuid=t.uuid "
                                         "AND i.deleted=0 WHERE t.notebook_id=? AND t.time>?;";
        static const std::string kDocs = "SELECT " + rows::ColumnList(rows::kRecordColumns<sync::DocRecord>, "d.") +
                                         " FROM doc d JOIN item i ON i.notebook_id=d.notebook_id AND i.uuid=d.uuid "
                                         "AND i.deleted=0 WHERE d.notebook_id=? AND d.time>?;";
        static const std::string kTags = "SELECT " + rows::ColumnList(rows::kRecordColumns<sync::TagRecord>) +
                                         " FROM tag WHERE notebook_id=? AND time>? AND deleted=0;";
        records(kItems, out.items);
        records(kTree, out.tree);
        records(kDocs, out.docs);
        records(kTags, out.tags);
        // Only the identifier is read, because the other columns of a tombstone hold nothing but
        // defaults.
        query("SELECT uuid FROM item WHERE notebook_id=? AND time>? AND deleted=1;",
              [&](CppSQLite3Query& q) { out.deletedItems.push_back(q.fieldValue(0)); });
        query("SELECT uuid FROM tag WHERE notebook_id=? AND time>? AND deleted=1;",
              [&](CppSQLite3Query& q) { out.deletedTags.push_back(q.fieldValue(0)); });
        read.Commit();
        return out;
    });
}

// Writes the batch in one transaction and returns the single new server time given to its rows;
// either all of it lands, last_time included, or none. The order inside matters: deletions before
// live rows, and waiting documents before the items that revive them.
uint32_t SqliteRun::Store(const sync::SyncBatch& batch) {
    // An empty batch leaves the time as it is. For a new notebook the transaction still runs,
    // because its row has to be inserted; its last time then stays 0.
    if (batch.Rows() == 0 && !m_create)
        return m_lastTime;
    return Guarded("store run", [&] {
        auto db = m_storage.Connect();
        // Immediate takes the write lock at the start. If the transaction first read last_time and
        // only then wrote, another connection's commit in between would make SQLite refuse the
        // write as busy at once, whatever the timeout.
        SqlTransaction tx(*db, SqlTransaction::Begin::Immediate);
        if (m_create) {
            auto st = db->compileStatement("INSERT INTO notebook (uuid, account_id, name, server_key, last_time, "
                                           "created) VALUES (?, ?, ?, ?, 0, ?);");
            st.bind(1, m_notebook.uuid);
            st.bind(2, static_cast<long long>(m_notebook.accountId));
            st.bind(3, m_notebook.name);
            st.bind(4, m_notebook.serverKey);
            st.bind(5, Now());
            st.execDML();
            m_id = db->lastRowId();
        } else {
            // Read again under the write lock, because the new time must exceed the one stored
            // now, and the notebook may have been removed since the run began.
            auto st = db->compileStatement("SELECT last_time FROM notebook WHERE id=?;");
            st.bind(1, m_id);
            auto q = st.execQuery();
            if (q.eof())
                throw StorageError("the notebook was removed");
            m_lastTime = static_cast<uint32_t>(q.getInt64Field(0));
        }
        uint32_t time = m_lastTime;
        if (batch.Rows() > 0) {
            // The clock in seconds, but at least one past the last time, so times increase even
            // with two runs in one second or a clock set back. With a last time of 1000, a clock
            // at 990 or 1000 gives 1001, and a clock at 1500 gives 1500.
            time = static_cast<uint32_t>(std::max<long long>(Now(), static_cast<long long>(m_lastTime) + 1));
            const long long id = m_id;
            const long long t = time;

            // A row replaces the row of its identifier whole; a tombstone is a row with nothing but
            // its identifier, time and flag.
            static const std::string kPutItem = sqlite::InsertStoredRow<sync::ItemRecord>(true);
            static const std::string kPutTree = sqlite::InsertStoredRow<sync::TreeRecord>(true);
            static const std::string kPutDoc = sqlite::InsertStoredRow<sync::DocRecord>(true);
            static const std::string kPutTag = sqlite::InsertStoredRow<sync::TagRecord>(true);
            auto putItem = db->compileStatement(kPutItem);
            auto putTag = db->compileStatement(kPutTag);
            // Every row gets the same `time`, which last_time is set to below. This keeps the rule
            // behind the early return in ChangesSince.
            auto put = [&](CppSQLite3Statement& st, const auto& record, bool deleted) {
                sqlite::BindStoredRow(st, id, record, time, deleted);
                st.execDML();
            };

            // These two tables have no deleted flag, so the rows are removed outright; the item's
            // tombstone is what tells clients.
            auto dropDoc = db->compileStatement("DELETE FROM doc WHERE notebook_id=? AND uuid=?;");
            auto dropTree = db->compileStatement("DELETE FROM tree WHERE notebook_id=? AND uuid=?;");
            // Deletions go first, so an identifier that is also in batch.items ends up live: the
            // record put later replaces the tombstone.
            for (const std::string& uuid : batch.deletedItems) {
                sync::ItemRecord tombstone;
                tombstone.szUuid = uuid;
                put(putItem, tombstone, true);
                for (auto* st : {&dropDoc, &dropTree}) {
                    st->bind(1, id);
                    st->bind(2, uuid);
                    st->execDML();
                }
            }
            for (const std::string& uuid : batch.deletedTags) {
                sync::TagRecord tombstone;
                tombstone.szUuid = uuid;
                put(putTag, tombstone, true);
            }

            // Documents and tree positions are withheld while their item is not live here (see
            // ChangesSince); an item that arrives, or comes back after a deletion, brings those
            // that waited with it, sent again as if new.
            auto reviveDoc =
                db->compileStatement("UPDATE doc SET time=?3 WHERE notebook_id=?1 AND uuid=?2 AND NOT EXISTS "
                                     "(SELECT 1 FROM item WHERE notebook_id=?1 AND uuid=?2 AND deleted=0);");
            auto reviveTree =
                db->compileStatement("UPDATE tree SET time=?3 WHERE notebook_id=?1 AND uuid=?2 AND NOT EXISTS "
                                     "(SELECT 1 FROM item WHERE notebook_id=?1 AND uuid=?2 AND deleted=0);");
            // The updates must run before the item is put; afterwards it would be live and NOT
            // EXISTS would not match. Say a document was stored at 100 without a live item, a
            // client has synced up to 150, and the item arrives at 200. The update moves the
            // document to 200, where time>150 finds it; left at 100 it would not reach that
            // client. Documents of an item that is already live keep their time.
            for (const sync::ItemRecord& r : batch.items) {
                for (auto* st : {&reviveDoc, &reviveTree}) {
                    st->bind(1, id);
                    st->bind(2, r.szUuid);
                    st->bind(3, t);
                    st->execDML();
                }
                put(putItem, r, false);
            }
            // Positions and documents are stored even when their item is not live; they wait here
            // for it to arrive.
            auto putTree = db->compileStatement(kPutTree);
            for (const sync::TreeRecord& r : batch.tree)
                put(putTree, r, false);
            auto putDoc = db->compileStatement(kPutDoc);
            for (const sync::DocRecord& r : batch.docs)
                put(putDoc, r, false);
            for (const sync::TagRecord& r : batch.tags)
                put(putTag, r, false);
            // Part of the same transaction as the rows. If last_time fell behind them, a later run
            // could give out a time already used, and ChangesSince could take a client for up to
            // date too early.
            auto setTime = db->compileStatement("UPDATE notebook SET last_time=? WHERE id=?;");
            setTime.bind(1, t);
            setTime.bind(2, id);
            setTime.execDML();
        }
        tx.Commit();
        // Set only once the commit has succeeded: after a failed Store a new notebook is still to
        // be inserted, and that attempt has left nothing to checkpoint.
        m_stored = true;
        m_create = false;
        m_lastTime = time;
        return time;
    });
}

// Writes a copy on one connection in one transaction; the notebook lock table is not needed,
// since the storage holds nothing yet that a run could touch.
class SqliteCopy : public StorageCopy {
public:
    explicit SqliteCopy(SqliteStorage::Lease db) : m_db(std::move(db)), m_tx(*m_db, SqlTransaction::Begin::Immediate) {}

    void Add(const StoredAccount& a) override {
        Guarded("copy account", [&] {
            auto st = m_db->compileStatement("INSERT INTO account (email, password_hash, created) VALUES (?, ?, ?);");
            st.bind(1, a.email);
            st.bind(2, a.passwordHash);
            st.bind(3, static_cast<long long>(a.created));
            st.execDML();
            return 0;
        });
    }

    // The account is found by email, since row ids differ between storages. Accounts must
    // therefore be added before their notebooks: an unknown email makes the subselect null, which
    // the NOT NULL on account_id rejects.
    void Add(const StoredNotebook& n, const StoredRows& rows) override {
        Guarded("copy notebook", [&] {
            auto st =
                m_db->compileStatement("INSERT INTO notebook (uuid, account_id, name, server_key, last_time, created) "
                                       "VALUES (?, (SELECT id FROM account WHERE email=?), ?, ?, ?, ?);");
            st.bind(1, n.uuid);
            st.bind(2, n.accountEmail);
            st.bind(3, n.name);
            st.bind(4, n.serverKey);
            // The last time, and below the time of each row, are carried over unchanged, so that a
            // client can go on from the time it last synced.
            st.bind(5, static_cast<long long>(n.lastTime));
            st.bind(6, static_cast<long long>(n.created));
            st.execDML();
            const long long id = m_db->lastRowId();
            // The element type decides the record type and with it the table. This is a plain
            // INSERT, so an identifier that occurs twice fails the copy instead of replacing the
            // earlier row.
            auto copy = [&](const auto& stored) {
                using Record = decltype(std::remove_cvref_t<decltype(stored)>::value_type::record);
                auto st = m_db->compileStatement(sqlite::InsertStoredRow<Record>(false));
                for (const auto& row : stored) {
                    sqlite::BindStoredRow(st, id, row.record, row.time, row.deleted);
                    st.execDML();
                }
            };
            copy(rows.items);
            copy(rows.docs);
            copy(rows.tree);
            copy(rows.tags);
            return 0;
        });
    }

    // Until this succeeds, other connections see nothing of the copy.
    void Commit() override {
        Guarded("commit copy", [&] {
            m_tx.Commit();
            return 0;
        });
    }

private:
    // m_tx works on the leased connection, so it is declared second: it is then destroyed first,
    // before the connection returns to the pool.
    SqliteStorage::Lease m_db;
    SqlTransaction m_tx;
};

} // namespace

// The owner must outlive the lease, whose destructor puts the connection back into the owner's
// pool.
SqliteStorage::Lease::Lease(SqliteStorage& owner, std::unique_ptr<CppSQLite3DB> db)
    : m_owner(&owner), m_db(std::move(db)) {}

SqliteStorage::Lease::~Lease() {
    // A lease that was moved from has no connection to return; the one it was moved into does
    // that.
    if (!m_db)
        return;
    std::lock_guard lock(m_owner->m_poolMutex);
    m_owner->m_idle.push_back(std::move(m_db));
}

SqliteStorage::SqliteStorage(std::string path) : m_path(std::move(path)) {
    Guarded("open", [&] {
        auto db = Connect();
        // user_version is 0 in a file where it was never set. This first test takes no write lock,
        // so opening a finished file does not wait for a writer.
        if (db->execScalar("PRAGMA user_version;") == 0) {
            SqlTransaction tx(*db, SqlTransaction::Begin::Immediate);
            // Another process may have made the schema while this one waited for the lock.
            if (db->execScalar("PRAGMA user_version;") == 0) {
                db->execDML(kSchema);
                db->execDML("PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";");
            }
            tx.Commit();
        }
        const int version = db->execScalar("PRAGMA user_version;");
        if (version != kSchemaVersion)
            throw StorageError("the storage file has schema version " + std::to_string(version) + ", not " +
                               std::to_string(kSchemaVersion));
        return 0;
    });
}

// Defined here, where CppSQLite3DB is a complete type, as deleting the pooled connections
// requires.
SqliteStorage::~SqliteStorage() = default;

// Apart from the journal mode, which the file remembers, these settings belong to the connection,
// so each new one has to make them again.
std::unique_ptr<CppSQLite3DB> SqliteStorage::OpenConnection() {
    auto db = std::make_unique<CppSQLite3DB>();
    db->open(m_path);
    db->setBusyTimeout(kBusyTimeoutMs);
    // WAL lets readers go on while a run is written; FULL syncs the log at every commit, so
    // an acknowledged run is on disk before its acknowledgement leaves.
    db->execQuery("PRAGMA journal_mode=WAL;");
    db->execDML("PRAGMA synchronous=FULL;");
    // Checkpoints run after a run has been acknowledged (Checkpoint), not inside its commit,
    // where copying a large upload into the file would hold back the acknowledgement.
    db->execQuery("PRAGMA wal_autocheckpoint=0;");
    // Off by default in SQLite, and without effect inside a transaction, so it is set here.
    // RemoveAccount relies on it for the cascade.
    db->execDML("PRAGMA foreign_keys=ON;");
    return db;
}

// Runs from the destructor of SqliteRun, so no exception may leave it. A failed checkpoint loses
// nothing: the commits stay in the log until a later one copies them.
void SqliteStorage::Checkpoint() noexcept {
    try {
        auto db = Connect();
        // Copies what no reader still needs; busy or not, it never waits and never fails a run.
        db->execQuery("PRAGMA wal_checkpoint(PASSIVE);");
    } catch (...) {
    }
}

// Hands out the connection returned last, or opens another when none is idle, so the pool grows to
// the largest number in use at the same time.
SqliteStorage::Lease SqliteStorage::Connect() {
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_idle.empty()) {
            auto db = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(db));
        }
    }
    // Done outside the mutex, so that opening a connection does not hold up threads that lease or
    // return one.
    return Lease(*this, OpenConnection());
}

// Lets one server at a time use the file, which is needed because m_locks orders runs only within
// a process. The system drops the lock when the descriptor is closed or the process dies, so a
// .lock file left behind does not stop the next start.
bool SqliteStorage::PrepareToServe(std::string& error) {
    const std::string lockPath = m_path + ".lock";
    m_serveLock.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!m_serveLock) {
        error = "cannot open " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a second server fail at once instead of waiting for the first to end.
    if (::flock(m_serveLock.get(), LOCK_EX | LOCK_NB) != 0) {
        error = "another server is using " + m_path;
        m_serveLock.reset();
        return false;
    }
    return true;
}

// The email is compared exactly, including upper and lower case, so callers must pass it in the
// form it was added in.
std::optional<Account> SqliteStorage::FindAccount(std::string_view email) {
    return Guarded("find account", [&]() -> std::optional<Account> {
        auto db = Connect();
        auto st = db->compileStatement("SELECT id, email, password_hash FROM account WHERE email=?;");
        st.bind(1, email);
        auto q = st.execQuery();
        if (q.eof())
            return std::nullopt;
        return Account{q.getInt64Field(0), q.fieldValue(1), q.fieldValue(2)};
    });
}

// An email already present changes no row, so the result is false and the old hash stays. With no
// separate lookup first, two callers adding the same email cannot both succeed.
bool SqliteStorage::AddAccount(std::string_view email, std::string_view passwordHash) {
    return Guarded("add account", [&] {
        auto db = Connect();
        auto st = db->compileStatement(
            "INSERT INTO account (email, password_hash, created) VALUES (?, ?, ?) ON CONFLICT(email) DO NOTHING;");
        st.bind(1, email);
        st.bind(2, passwordHash);
        st.bind(3, Now());
        return st.execDML() == 1;
    });
}

bool SqliteStorage::SetPasswordHash(std::string_view email, std::string_view passwordHash) {
    return Guarded("change password", [&] {
        auto db = Connect();
        auto st = db->compileStatement("UPDATE account SET password_hash=? WHERE email=?;");
        st.bind(1, passwordHash);
        st.bind(2, email);
        return st.execDML() == 1;
    });
}

// The cascade removes the account's notebooks and their rows too. SQLite leaves those out of the
// count, so it is still 1. A run going on for such a notebook then fails in Store.
bool SqliteStorage::RemoveAccount(std::string_view email) {
    return Guarded("remove account", [&] {
        auto db = Connect();
        auto st = db->compileStatement("DELETE FROM account WHERE email=?;");
        st.bind(1, email);
        return st.execDML() == 1;
    });
}

std::vector<AccountSummary> SqliteStorage::ListAccounts() {
    return Guarded("list accounts", [&] {
        auto db = Connect();
        std::vector<AccountSummary> out;
        // Counted in a subselect, not a join, so that an account without notebooks is listed with
        // 0.
        auto st = db->compileStatement("SELECT a.email, (SELECT COUNT(*) FROM notebook n WHERE n.account_id=a.id) "
                                       "FROM account a ORDER BY a.email;");
        for (auto q = st.execQuery(); !q.eof(); q.nextRow())
            out.push_back({q.fieldValue(0), static_cast<size_t>(q.getInt64Field(1))});
        return out;
    });
}

std::vector<Notebook> SqliteStorage::Notebooks(int64_t accountId) {
    return Guarded("list notebooks", [&] {
        auto db = Connect();
        std::vector<Notebook> out;
        static const std::string kSql = "SELECT " + rows::ColumnList(rows::kRecordColumns<Notebook>) +
                                        " FROM notebook WHERE account_id=? ORDER BY id;";
        auto st = db->compileStatement(kSql);
        st.bind(1, static_cast<long long>(accountId));
        for (auto q = st.execQuery(); !q.eof(); q.nextRow())
            out.push_back(sqlite::ReadRecord<Notebook>(q));
        return out;
    });
}

std::optional<Notebook> SqliteStorage::FindNotebook(std::string_view uuid) {
    return Guarded("find notebook", [&]() -> std::optional<Notebook> {
        auto db = Connect();
        static const std::string kSql =
            "SELECT " + rows::ColumnList(rows::kRecordColumns<Notebook>) + " FROM notebook WHERE uuid=?;";
        auto st = db->compileStatement(kSql);
        st.bind(1, uuid);
        auto q = st.execQuery();
        if (q.eof())
            return std::nullopt;
        return sqlite::ReadRecord<Notebook>(q);
    });
}

// Returns null when the notebook stayed busy until `deadline`, and throws when the run itself
// cannot start.
std::unique_ptr<NotebookRun> SqliteStorage::BeginRun(const Notebook& notebook, bool create, Deadline deadline) {
    if (!m_locks.Acquire(notebook.uuid, deadline))
        return nullptr;
    try {
        return std::make_unique<SqliteRun>(*this, notebook, create);
    } catch (...) {
        // A constructor that threw leaves no run whose destructor would release the lock, and the
        // notebook would stay busy for good.
        m_locks.Release(notebook.uuid);
        throw;
    }
}

std::vector<StoredAccount> SqliteStorage::AllAccounts() {
    return Guarded("read accounts", [&] {
        auto db = Connect();
        std::vector<StoredAccount> out;
        auto st = db->compileStatement("SELECT email, password_hash, created FROM account ORDER BY email;");
        for (auto q = st.execQuery(); !q.eof(); q.nextRow())
            out.push_back({q.fieldValue(0), q.fieldValue(1), q.getInt64Field(2)});
        return out;
    });
}

// Names the owner by email instead of row id, which is the form SqliteCopy::Add looks up again.
std::vector<StoredNotebook> SqliteStorage::AllNotebooks() {
    return Guarded("read notebooks", [&] {
        auto db = Connect();
        std::vector<StoredNotebook> out;
        auto st = db->compileStatement("SELECT n.uuid, a.email, n.name, n.server_key, n.last_time, n.created "
                                       "FROM notebook n JOIN account a ON a.id=n.account_id ORDER BY n.uuid;");
        for (auto q = st.execQuery(); !q.eof(); q.nextRow())
            out.push_back({q.fieldValue(0), q.fieldValue(1), q.fieldValue(2), q.fieldValue(3),
                           static_cast<uint32_t>(q.getInt64Field(4)), q.getInt64Field(5)});
        return out;
    });
}

// Returns live rows and tombstones alike, with their times. An unknown identifier gives empty
// lists, since the subselect is null and nothing equals null.
StoredRows SqliteStorage::NotebookRows(std::string_view uuid) {
    return Guarded("read rows", [&] {
        auto db = Connect();
        // One transaction for the four reads, so that a run committing in between cannot show in
        // some tables and not in others.
        SqlTransaction read(*db);
        StoredRows out;
        auto query = [&](auto& into) {
            using Record = decltype(std::remove_reference_t<decltype(into)>::value_type::record);
            // The lambda is instantiated per record type, so each type has its own static text.
            static const std::string kSql = "SELECT " + rows::ColumnList(rows::kStoredColumns<Record>) + " FROM " +
                                            std::string(rows::Table<Record>::kName) +
                                            " WHERE notebook_id=(SELECT id FROM notebook WHERE uuid=?) ORDER BY uuid;";
            auto st = db->compileStatement(kSql);
            st.bind(1, uuid);
            for (auto q = st.execQuery(); !q.eof(); q.nextRow())
                into.push_back(sqlite::ReadStoredRow<Record>(q));
        };
        query(out.items);
        query(out.docs);
        query(out.tree);
        query(out.tags);
        read.Commit();
        return out;
    });
}

std::unique_ptr<StorageCopy> SqliteStorage::BeginCopy(std::string& error) {
    return Guarded("begin copy", [&]() -> std::unique_ptr<StorageCopy> {
        auto copy = std::make_unique<SqliteCopy>(Connect());
        // The copy already holds the write lock, so no account can be added between this test and
        // its commit. AllAccounts reads on a second connection, which WAL allows meanwhile.
        if (!AllAccounts().empty()) {
            error = m_path + " holds accounts already";
            return nullptr;
        }
        return copy;
    });
}

} // namespace velkin::server
