/*
 * Keeps accounts, notebooks and their rows in a PostgreSQL database that several server processes
 * may share. Most calls borrow a pooled connection and return it at their end; a run keeps its own
 * until destroyed, because that session holds the notebook's advisory lock. BeginRun takes the
 * lock, ChangesSince reads under it, and Store writes a batch in one transaction under a time
 * above the notebook's last. Migrate has to build the schema before the other calls find their
 * tables. Copies go in through a single transaction, and failed sign-ins are counted in a table by
 * the database's clock.
 */
#include "server/storage/postgresql/PostgresStorage.h"

#include "base/Utf8.h"
#include "server/storage/RecordColumns.h"
#include "server/storage/postgresql/PgRows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <type_traits>

namespace velkin::server {
namespace {

using pg::Connection;
using pg::Params;
using pg::Result;

// The first key of the advisory locks on notebooks (the second is a hash of the notebook's
// identifier), and the lock that lets one process migrate at a time (a first key of its own).
constexpr int kNotebookLockClass = 0x56454c4b;
// The first key is one above kNotebookLockClass, so a notebook whose hash is 0 cannot collide with
// it. Being a transaction lock, it is freed by the commit or rollback and needs no unlock.
constexpr const char* kMigrateLock = "SELECT pg_advisory_xact_lock(1447382092, 0);";
// The SQLSTATE PostgreSQL reports when lock_timeout runs out; BeginRun tells a wait that ended
// from a real failure by it.
constexpr const char* kLockNotAvailable = "55P03";

// Each step brings the schema from the version before it to its own; steps are only ever
// added. Text a client sends is kept as bytea: it need not be valid in the database's encoding.
constexpr const char* kSteps[] = {
    R"sql(
CREATE TABLE account (
    id bigserial PRIMARY KEY,
    email text NOT NULL UNIQUE,
    password_hash text NOT NULL,
    created bigint NOT NULL);
CREATE TABLE notebook (
    id bigserial PRIMARY KEY,
    uuid text NOT NULL UNIQUE,
    account_id bigint NOT NULL REFERENCES account(id) ON DELETE CASCADE,
    name bytea NOT NULL,
    server_key text NOT NULL,
    last_time bigint NOT NULL DEFAULT 0,
    created bigint NOT NULL);
CREATE INDEX notebook_account ON notebook(account_id);
CREATE TABLE item (
    notebook_id bigint NOT NULL REFERENCES notebook(id) ON DELETE CASCADE,
    uuid bytea NOT NULL,
    time bigint NOT NULL,
    deleted boolean NOT NULL DEFAULT false,
    create_time bigint NOT NULL DEFAULT 0,
    open_url_key bigint NOT NULL DEFAULT 0,
    paste_key bigint NOT NULL DEFAULT 0,
    browser bigint NOT NULL DEFAULT 0,
    state bigint NOT NULL DEFAULT 0,
    url bytea NOT NULL DEFAULT '',
    title_sort bytea NOT NULL DEFAULT '',
    url_sort bytea NOT NULL DEFAULT '',
    title bytea NOT NULL DEFAULT '',
    tags bytea NOT NULL DEFAULT '',
    pwd_tip bytea NOT NULL DEFAULT '',
    checksum bytea NOT NULL DEFAULT '',
    website_md5 bytea NOT NULL DEFAULT '',
    url_md5 bytea NOT NULL DEFAULT '',
    PRIMARY KEY (notebook_id, uuid));
CREATE INDEX item_time ON item(notebook_id, time);
CREATE TABLE doc (
    notebook_id bigint NOT NULL REFERENCES notebook(id) ON DELETE CASCADE,
    uuid bytea NOT NULL,
    time bigint NOT NULL,
    doc_size bigint NOT NULL DEFAULT 0,
    first_visible bigint NOT NULL DEFAULT 0,
    doc bytea NOT NULL DEFAULT '',
    login bytea NOT NULL DEFAULT '',
    password bytea NOT NULL DEFAULT '',
    PRIMARY KEY (notebook_id, uuid));
CREATE INDEX doc_time ON doc(notebook_id, time);
CREATE TABLE tree (
    notebook_id bigint NOT NULL REFERENCES notebook(id) ON DELETE CASCADE,
    uuid bytea NOT NULL,
    time bigint NOT NULL,
    children bigint NOT NULL DEFAULT 0,
    parent bytea NOT NULL DEFAULT '',
    previous bytea NOT NULL DEFAULT '',
    expand bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (notebook_id, uuid));
CREATE INDEX tree_time ON tree(notebook_id, time);
CREATE TABLE tag (
    notebook_id bigint NOT NULL REFERENCES notebook(id) ON DELETE CASCADE,
    uuid bytea NOT NULL,
    time bigint NOT NULL,
    deleted boolean NOT NULL DEFAULT false,
    counts bigint NOT NULL DEFAULT 0,
    title bytea NOT NULL DEFAULT '',
    PRIMARY KEY (notebook_id, uuid));
CREATE INDEX tag_time ON tag(notebook_id, time);
CREATE TABLE login_failure (
    key bytea PRIMARY KEY,
    failures bigint NOT NULL,
    first_at timestamptz NOT NULL,
    locked_until timestamptz);
)sql",
};
// The version is the number of steps applied: kSteps[0] leads from version 0 to 1. Appending a
// step raises it; changing an applied step would not reach databases already past it.
constexpr int64_t kSchemaVersion = std::size(kSteps);

// Statements with many rows are cut into pieces of this many rows, well below the protocol's
// limit of 65,535 parameters.
constexpr size_t kRowsPerStatement = 500;

// A client's text can hold any bytes; e-mail addresses and notebook identifiers are kept as
// text, and one that is not valid UTF-8 (or holds a NUL) cannot be stored, so it is not there.
bool ValidText(std::string_view s) {
    return s.find('\0') == std::string_view::npos && utf8::IsValid(s);
}

// Ends a transaction the way it went: committed by Commit, else rolled back. A connection whose
// rollback fails is closed by the pool.
class Transaction {
public:
    // If BEGIN throws, the object was never built and its destructor does not run, so no rollback
    // is sent for a transaction that did not start.
    Transaction(Connection& c, const char* begin = "BEGIN;") : m_c(c) { m_c.Exec(begin); }
    ~Transaction() {
        if (!m_done) {
            try {
                // The destructor may run while another exception unwinds, where a second one
                // escaping would end the process.
                m_c.Exec("ROLLBACK;");
            } catch (...) {
            }
        }
    }
    void Commit() {
        m_c.Exec("COMMIT;");
        // Set after COMMIT has returned: a COMMIT that throws leaves it false, and the destructor
        // still tries to roll back.
        m_done = true;
    }

private:
    Connection& m_c;
    bool m_done = false;
};

// Writes `count` stored rows of Record's table for notebook `id`, `kRowsPerStatement` to a
// statement; `bind(i, params)` adds row i's values (pg::BindStoredRow). With `replace`, a row of
// the same identifier is replaced whole, as a new row would be.
template <class Record, class Bind> void PutRows(Connection& c, int64_t id, size_t count, bool replace, Bind bind) {
    const auto& columns = rows::kStoredColumns<Record>;
    // 1,200 rows go out as statements of 500, 500 and 200; a count of 0 sends nothing. Several
    // statements are atomic together only inside the caller's transaction.
    for (size_t start = 0; start < count; start += kRowsPerStatement) {
        const size_t end = std::min(count, start + kRowsPerStatement);
        std::string sql = "INSERT INTO " + std::string(rows::Table<Record>::kName) + " (notebook_id, " +
                          rows::ColumnList(columns) + ") VALUES ";
        Params params;
        params.Int(id);
        // $1 is the notebook's id, shared by all rows of the statement, so column values start at
        // $2. With three columns, the first row would use $2 to $4 and the second $5 to $7.
        int n = 1;
        for (size_t i = start; i < end; ++i) {
            sql += i == start ? "($1" : ", ($1";
            // Exec sends binary values without naming their types, so the cast tells the server
            // how to read each one.
            for (const rows::Column& col : columns)
                sql += ", $" + std::to_string(++n) + "::" + std::string(pg::TypeOf(col.kind));
            sql += ")";
            // `bind` has to add exactly one value per column, in the order of `columns`; otherwise
            // the values no longer line up with the placeholders numbered above.
            bind(i, params);
        }
        if (replace) {
            // EXCLUDED is the row the insert proposed. All listed columns are overwritten, `time`
            // and `deleted` among them where the table has them, which is how a tombstone replaces
            // a live row and a live row a tombstone.
            sql += " ON CONFLICT (notebook_id, uuid) DO UPDATE SET ";
            bool first = true;
            for (const rows::Column& col : columns) {
                // The identifier is part of the conflict key, so it already equals the proposed
                // one.
                if (col.name == "uuid")
                    continue;
                const std::string name(col.name);
                sql += (first ? "" : ", ") + name + "=EXCLUDED." + name;
                first = false;
            }
        }
        c.Exec(sql, params);
    }
}

// Runs `sql`, which holds "$1" for the notebook and "IN_LIST" for a list of identifiers,
// once per piece of `uuids`; `extra` parameters come after the notebook's.
void ForIdentifiers(Connection& c, const std::string& sql, int64_t id, const std::vector<int64_t>& extra,
                    const std::vector<std::string_view>& uuids) {
    // The text must contain "IN_LIST" once; the 7 added below is its length. No identifiers means
    // no statement is run.
    const size_t at = sql.find("IN_LIST");
    for (size_t start = 0; start < uuids.size(); start += kRowsPerStatement) {
        const size_t end = std::min(uuids.size(), start + kRowsPerStatement);
        Params params;
        params.Int(id);
        for (const int64_t e : extra)
            params.Int(e);
        // Identifiers are numbered after the fixed parameters: with one `extra` value the notebook
        // is $1, that value $2, and the list begins at $3.
        int n = static_cast<int>(params.Count());
        std::string list = "IN (";
        for (size_t i = start; i < end; ++i) {
            list += (i == start ? "$" : ", $") + std::to_string(++n) + "::bytea";
            params.Bytes(uuids[i]);
        }
        list += ")";
        c.Exec(sql.substr(0, at) + list + sql.substr(at + 7), params);
    }
}

// The last occurrence of each identifier, in the order of their first: a statement may not
// touch one row twice, and the last of a batch wins, as it does when rows are stored one by one.
template <class R> std::vector<const R*> LastOfEach(const std::vector<R>& rows) {
    // The map's keys and the returned pointers refer into `rows`, which must outlive the result
    // unchanged.
    std::map<std::string_view, size_t> at;
    std::vector<const R*> out;
    for (const R& r : rows) {
        // out.size() is the position the row takes if its identifier is new. For A1, B1, A2 the
        // map holds A at 0 and B at 1, A2 overwrites position 0, and the result is A2, B1.
        const auto [it, added] = at.emplace(r.szUuid, out.size());
        if (added)
            out.push_back(&r);
        else
            out[it->second] = &r;
    }
    return out;
}

// Sorts first because std::unique drops only neighbouring duplicates: b, a, b becomes a, b.
// PutRows needs this, since ON CONFLICT DO UPDATE fails when one statement proposes the same key
// twice. The views point into `ids`, which must outlive them.
std::vector<std::string_view> Unique(const std::vector<std::string>& ids) {
    std::vector<std::string_view> out(ids.begin(), ids.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Widens without a sign, so times of 2^31 and above stay positive in the bigint column.
int64_t TimeParam(uint32_t t) {
    return static_cast<int64_t>(t);
}

// A run on a notebook whose advisory lock the leased session already holds when BeginRun hands it
// over. Both the lock and the connection stay with the object until it is destroyed, so a run left
// alive blocks other runs on the notebook and occupies a place in the pool.
class PgRun : public NotebookRun {
public:
    PgRun(pg::Pool::Lease conn, Notebook notebook, bool create)
        : m_conn(std::move(conn)), m_notebook(std::move(notebook)), m_create(create) {
        // A notebook still to be made has no row to read; m_id and m_lastTime stay 0 until Store
        // inserts it.
        if (m_create)
            return;
        try {
            Result r =
                m_conn->Exec("SELECT id, last_time FROM notebook WHERE uuid=$1;", Params().Bytes(m_notebook.uuid));
            // The caller looked the notebook up before the lock was held, and RemoveAccount does
            // not take that lock, so the row may have gone since.
            if (r.Rows() == 0)
                throw StorageError("the notebook was removed");
            m_id = r.Int(0, 0);
            m_lastTime = static_cast<uint32_t>(r.Int(0, 1));
        } catch (...) {
            // ~PgRun does not run when the constructor throws, so the unlock it would send has to
            // be replaced here.
            m_conn.Discard(); // it holds the notebook's lock, which closing it frees
            throw;
        }
    }
    ~PgRun() override {
        // Runs before m_conn is destroyed and given back. The pool's Reusable test looks at the
        // connection and transaction state, not at session locks, so a lock left here would travel
        // to the next borrower. The two keys have to match those in BeginRun.
        try {
            m_conn->Exec("SELECT pg_advisory_unlock($1::bigint::int, hashtext($2::text));",
                         Params().Int(kNotebookLockClass).Bytes(m_notebook.uuid));
        } catch (...) {
            m_conn.Discard(); // closing the connection frees the lock
        }
    }

    uint32_t LastTime() override { return m_lastTime; }
    sync::SyncBatch ChangesSince(uint32_t since) override;
    uint32_t Store(const sync::SyncBatch& batch) override;

private:
    pg::Pool::Lease m_conn;
    Notebook m_notebook;
    bool m_create;
    // The row's id in the notebook table; 0 for a new notebook until Store inserts it.
    int64_t m_id = 0;
    // Read once under the lock and moved on by Store after its commit, so ChangesSince can compare
    // against it without a query.
    uint32_t m_lastTime = 0;
};

sync::SyncBatch PgRun::ChangesSince(uint32_t since) {
    sync::SyncBatch out;
    // Rows carry times up to m_lastTime, so a client at or past it has nothing to fetch: with a
    // last time of 1000, `since` 1000 returns an empty batch without touching the database.
    if (m_create || since >= m_lastTime)
        return out;
    Connection& c = *m_conn;
    // One snapshot serves all the queries below. The advisory lock keeps other runs out but not an
    // account's removal, which could otherwise take rows away between two queries.
    Transaction read(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;");
    const Params p = Params().Int(m_id).Int(since);
    // The record type comes from the vector passed in, so each query has to select the columns of
    // that same type in ColumnList order.
    auto records = [&](const std::string& sql, auto& into) {
        using Record = typename std::remove_reference_t<decltype(into)>::value_type;
        Result r = c.Exec(sql, p);
        for (int i = 0; i < r.Rows(); ++i)
            into.push_back(pg::ReadRecord<Record>(r, i));
    };
    static const std::string kItems = "SELECT " + rows::ColumnList(rows::kRecordColumns<sync::ItemRecord>) +
                                      " FROM item WHERE notebook_id=$1 AND time>$2 AND NOT deleted;";
    // Tree positions and documents go out only with a live item: a client applies them to its
    // own item rows, and an item deleted here is gone there.
    static const std::string kTree = "SELECT " + rows::ColumnList(rows::kRecordColumns<sync::TreeRecord>, "t.") +
                                     " FROM tree t JOIN item i ON i.notebook_id=t.notebook_id AND i.uuid=t.uuid "
                                     "AND NOT i.deleted WHERE t.notebook_id=$1 AND t.time>$2;";
    // The time compared is the document's own, not its item's. A document whose item arrives later
    // is still found because Store raises its time then.
    static const std::string kDocs = "SELECT " + rows::ColumnList(rows::kRecordColumns<sync::DocRecord>, "d.") +
                                     " FROM doc d JOIN item i ON i.notebook_id=d.notebook_id AND i.uuid=d.uuid "
                                     "AND NOT i.deleted WHERE d.notebook_id=$1 AND d.time>$2;";
    static const std::string kTags = "SELECT " + rows::ColumnList(rows::kRecordColumns<sync::TagRecord>) +
                                     " FROM tag WHERE notebook_id=$1 AND time>$2 AND NOT deleted;";
    records(kItems, out.items);
    records(kTree, out.tree);
    records(kDocs, out.docs);
    records(kTags, out.tags);
    {
        // The queries above leave deleted rows out; tombstones are reported by identifier alone.
        Result r = c.Exec("SELECT uuid FROM item WHERE notebook_id=$1 AND time>$2 AND deleted;", p);
        for (int i = 0; i < r.Rows(); ++i)
            out.deletedItems.push_back(r.Bytes(i, 0));
    }
    {
        Result r = c.Exec("SELECT uuid FROM tag WHERE notebook_id=$1 AND time>$2 AND deleted;", p);
        for (int i = 0; i < r.Rows(); ++i)
            out.deletedTags.push_back(r.Bytes(i, 0));
    }
    // Ends the read transaction, so that Store can begin its own on this same connection.
    read.Commit();
    return out;
}

uint32_t PgRun::Store(const sync::SyncBatch& batch) {
    // Returns before a transaction is opened. A new notebook goes on even with an empty batch: its
    // row is inserted and the time returned is 0.
    if (batch.Rows() == 0 && !m_create)
        return m_lastTime;
    Connection& c = *m_conn;
    Transaction tx(c);
    int64_t now = 0;
    uint32_t last = 0;
    if (m_create) {
        // now() is the transaction's start, so the returned clock value equals `created`. The
        // unique uuid makes this throw if the notebook has come into being meanwhile.
        Result r = c.Exec("INSERT INTO notebook (uuid, account_id, name, server_key, last_time, created) "
                          "VALUES ($1::text, $2, $3::bytea, $4::text, 0, extract(epoch FROM now())::bigint) "
                          "RETURNING id, extract(epoch FROM now())::bigint;",
                          Params()
                              .Bytes(m_notebook.uuid)
                              .Int(m_notebook.accountId)
                              .Bytes(m_notebook.name)
                              .Bytes(m_notebook.serverKey));
        m_id = r.Int(0, 0);
        now = r.Int(0, 1);
    } else {
        // The row lock orders this run's time after every other stored run of the notebook,
        // whatever process stored it; the database's clock is the same for all of them.
        Result r = c.Exec("SELECT last_time, extract(epoch FROM now())::bigint FROM notebook WHERE id=$1 FOR UPDATE;",
                          Params().Int(m_id));
        if (r.Rows() == 0)
            throw StorageError("the notebook was removed");
        last = static_cast<uint32_t>(r.Int(0, 0));
        now = r.Int(0, 1);
    }
    uint32_t time = last;
    if (batch.Rows() > 0) {
        // The clock, unless it has not passed the last time: with last 1000, a clock of 1500 gives
        // 1500, while 1000 or 990 gives 1001. Two stores within one second, or a clock set back,
        // therefore still get rising times.
        time = static_cast<uint32_t>(std::max<int64_t>(now, static_cast<int64_t>(last) + 1));
        const int64_t id = m_id;
        // Deletions are written before uploads, so an identifier found in both lists of one batch
        // ends up live, with the document and position the batch brings.
        const auto deletedItems = Unique(batch.deletedItems);
        if (!deletedItems.empty()) {
            // A tombstone replaces the whole item; its document and tree position go.
            PutRows<sync::ItemRecord>(c, id, deletedItems.size(), true, [&](size_t i, Params& p) {
                // Only the identifier is filled in; the other columns get the record's default
                // values, so nothing of the item's content remains in its row.
                sync::ItemRecord none;
                none.szUuid = std::string(deletedItems[i]);
                pg::BindStoredRow(p, none, time, true);
            });
            ForIdentifiers(c, "DELETE FROM doc WHERE notebook_id=$1 AND uuid IN_LIST;", id, {}, deletedItems);
            ForIdentifiers(c, "DELETE FROM tree WHERE notebook_id=$1 AND uuid IN_LIST;", id, {}, deletedItems);
        }
        const auto deletedTags = Unique(batch.deletedTags);
        PutRows<sync::TagRecord>(c, id, deletedTags.size(), true, [&](size_t i, Params& p) {
            sync::TagRecord none;
            none.szUuid = std::string(deletedTags[i]);
            pg::BindStoredRow(p, none, time, true);
        });

        const auto items = LastOfEach(batch.items);
        if (!items.empty()) {
            // Documents and tree positions are withheld while their item is not live (see
            // ChangesSince); an item that arrives, or comes back after a deletion, brings those
            // that waited with it, sent again as if new.
            std::vector<std::string_view> arriving;
            // This update must run before the items are written: afterwards NOT EXISTS would find
            // them live and match nothing. Say a document stored at 100 has no item, a client has
            // read up to 200, and the item arrives at 300. The document moves to 300, and the
            // client's next ChangesSince(200) returns both.
            for (const sync::ItemRecord* r : items)
                arriving.push_back(r->szUuid);
            for (const char* table : {"doc", "tree"})
                ForIdentifiers(c,
                               std::string("UPDATE ") + table +
                                   " x SET time=$2::bigint WHERE notebook_id=$1 AND uuid "
                                   "IN_LIST AND NOT EXISTS (SELECT 1 FROM item i WHERE i.notebook_id=$1 AND "
                                   "i.uuid=x.uuid AND NOT i.deleted);",
                               id, {time}, arriving);
            PutRows<sync::ItemRecord>(c, id, items.size(), true,
                                      [&](size_t i, Params& p) { pg::BindStoredRow(p, *items[i], time, false); });
        }
        // Written whether or not the item is live; a position or document without a live item
        // waits in its table until the item arrives.
        const auto tree = LastOfEach(batch.tree);
        PutRows<sync::TreeRecord>(c, id, tree.size(), true,
                                  [&](size_t i, Params& p) { pg::BindStoredRow(p, *tree[i], time, false); });
        const auto docs = LastOfEach(batch.docs);
        PutRows<sync::DocRecord>(c, id, docs.size(), true,
                                 [&](size_t i, Params& p) { pg::BindStoredRow(p, *docs[i], time, false); });
        const auto tags = LastOfEach(batch.tags);
        PutRows<sync::TagRecord>(c, id, tags.size(), true,
                                 [&](size_t i, Params& p) { pg::BindStoredRow(p, *tags[i], time, false); });
        // Part of the same transaction as the rows, so last_time never falls behind a stored row's
        // time.
        c.Exec("UPDATE notebook SET last_time=$2 WHERE id=$1;", Params().Int(id).Int(time));
    }
    tx.Commit();
    // The run's own state changes after the commit has succeeded. From here on it is a run on an
    // existing notebook, so a second Store locks the row instead of inserting it again.
    m_create = false;
    m_lastTime = time;
    return time;
}

// Each call borrows its own connection, so no count is held in the process, and the times compared
// are all the database's.
class PgLoginFailures : public SharedLoginFailures {
public:
    explicit PgLoginFailures(pg::Pool& pool) : m_pool(pool) {}

    bool Locked(std::string_view key) override {
        auto c = m_pool.Take();
        Result r = c->Exec("SELECT locked_until > now() FROM login_failure WHERE key=$1 AND locked_until IS NOT NULL;",
                           Params().Bytes(key));
        // The key is the primary key, so there is at most one row. None means no failure or no
        // lock was recorded; a lock that has run out gives a row holding false.
        return r.Rows() == 1 && r.Bool(0, 0);
    }

    // The insert handles a key's first failure, and locks at once when `limit` is 0 or 1. Later
    // ones take the update, where `fresh` decides between restarting at 1 and adding one; the
    // window runs from the first failure counted. With limit 3 and cooldown 60 s, failures at 0,
    // 10 and 20 s count 1, 2, 3 and lock until 80 s. Without a lock locked_until is NULL, and IS
    // TRUE turns an unknown comparison into false.
    void Failed(std::string_view key, unsigned limit, std::chrono::seconds cooldown) override {
        auto c = m_pool.Take();
        // One statement, so that failures counted at once by several processes all count.
        c->Exec(
            "INSERT INTO login_failure AS f (key, failures, first_at, locked_until) "
            "VALUES ($1, 1, now(), CASE WHEN $2::bigint <= 1 THEN now() + make_interval(secs => $3::bigint) END) "
            "ON CONFLICT (key) DO UPDATE SET (failures, first_at, locked_until) = ("
            "SELECT n, s, CASE WHEN n >= $2::bigint THEN now() + make_interval(secs => $3::bigint) "
            "ELSE f.locked_until END FROM (SELECT "
            "CASE WHEN fresh THEN 1 ELSE f.failures + 1 END AS n, CASE WHEN fresh THEN now() ELSE f.first_at END AS s "
            "FROM (SELECT (f.first_at < now() - make_interval(secs => $3::bigint) "
            "OR f.locked_until <= now()) IS TRUE AS fresh) a) b);",
            Params().Bytes(key).Int(limit).Int(cooldown.count()));
        // Entries whose window and lock have passed are forgotten now and then, so that
        // made-up names cannot fill the table.
        if (++m_counted % 256 == 0)
            c->Exec("DELETE FROM login_failure WHERE first_at < now() - make_interval(secs => $1::bigint) "
                    "AND (locked_until IS NULL OR locked_until <= now());",
                    Params().Int(cooldown.count()));
    }

    void Clear(std::string_view key) override {
        auto c = m_pool.Take();
        c->Exec("DELETE FROM login_failure WHERE key=$1;", Params().Bytes(key));
    }

private:
    pg::Pool& m_pool;
    // Failures counted through this object, by any thread; each 256th call also runs the clean-up.
    // It does not affect the shared counts.
    std::atomic<unsigned> m_counted{0};
};

// Holds one connection and one open transaction from construction to the end. Destroying it
// without Commit rolls everything back and releases the table locks.
class PgCopy : public StorageCopy {
public:
    explicit PgCopy(pg::Pool::Lease conn) : m_conn(std::move(conn)), m_tx(*m_conn) {
        // Nothing else writes into the storage while the copy goes in.
        m_conn->Exec("LOCK TABLE account, notebook IN EXCLUSIVE MODE;");
    }

    void Add(const StoredAccount& a) override {
        m_conn->Exec("INSERT INTO account (email, password_hash, created) VALUES ($1::text, $2::text, $3);",
                     Params().Bytes(a.email).Bytes(a.passwordHash).Int(a.created));
    }

    void Add(const StoredNotebook& n, const StoredRows& rows) override {
        Connection& c = *m_conn;
        // The account is found by e-mail because ids differ between storages. If it was not added,
        // the subquery yields NULL, the NOT NULL column refuses it, and the copy fails.
        Result r =
            c.Exec("INSERT INTO notebook (uuid, account_id, name, server_key, last_time, created) "
                   "VALUES ($1::text, (SELECT id FROM account WHERE email=$2::text), $3::bytea, $4::text, $5, $6) "
                   "RETURNING id;",
                   Params()
                       .Bytes(n.uuid)
                       .Bytes(n.accountEmail)
                       .Bytes(n.name)
                       .Bytes(n.serverKey)
                       .Int(TimeParam(n.lastTime))
                       .Int(n.created));
        const int64_t id = r.Int(0, 0);
        auto copy = [&](const auto& stored) {
            using Record = decltype(std::remove_cvref_t<decltype(stored)>::value_type::record);
            // Nothing is replaced here: the notebook was just inserted and has no rows, so a
            // repeated identifier breaks the primary key and throws. Times and tombstone flags are
            // carried over as they are, so clients can go on from the times they know.
            PutRows<Record>(c, id, stored.size(), false, [&](size_t i, Params& p) {
                pg::BindStoredRow(p, stored[i].record, stored[i].time, stored[i].deleted);
            });
        };
        copy(rows.items);
        copy(rows.docs);
        copy(rows.tree);
        copy(rows.tags);
    }

    void Commit() override { m_tx.Commit(); }

    // Asked inside the copy's transaction, after the constructor has locked the table, so no
    // account can appear between this answer and the first Add.
    bool Empty() { return !m_conn->Exec("SELECT EXISTS (SELECT 1 FROM account);").Bool(0, 0); }

private:
    pg::Pool::Lease m_conn;
    // Declared after m_conn, so it is destroyed first: the rollback is sent while the connection
    // is still leased.
    Transaction m_tx;
};

} // namespace

PostgresStorage::PostgresStorage(std::string uri, const StorageOptions& options)
    : m_pool(std::move(uri), options), m_failures(std::make_unique<PgLoginFailures>(m_pool)) {
    // The pool opens connections on demand, so this first one makes a wrong URI or an unreachable
    // server fail here, where OpenStorage reports it. The connection then waits in the pool for
    // the first call.
    auto check = m_pool.Take();
}

PostgresStorage::~PostgresStorage() = default;

bool PostgresStorage::PrepareToServe(std::string& error) {
    // A second server on the same database is not refused, since runs are kept apart by locks in
    // the database itself.
    return SchemaReady(error);
}

bool PostgresStorage::Migrate(std::string& error) {
    auto c = m_pool.Take();
    Transaction tx(*c);
    // Taken before the version is read: another process waits here until the first has committed,
    // then reads the new version and has no steps left to run.
    c->Exec(kMigrateLock);
    c->Exec("CREATE TABLE IF NOT EXISTS velkin_schema (version bigint NOT NULL);");
    Result r = c->Exec("SELECT version FROM velkin_schema;");
    int64_t version = 0;
    // A fresh table has no row; one is inserted at 0 so that the UPDATE at the end has something
    // to change.
    if (r.Rows() == 0)
        c->Exec("INSERT INTO velkin_schema (version) VALUES (0);");
    else
        version = r.Int(0, 0);
    if (version > kSchemaVersion) {
        error = "the database has schema version " + std::to_string(version) + ", newer than this program's " +
                std::to_string(kSchemaVersion);
        // Returning without Commit rolls back, so a database of a newer program is left untouched.
        return false;
    }
    // Steps and version number commit together: if a step fails, the database stays at the version
    // it had. Script is used because a step holds several statements, which Exec's parameter form
    // does not accept.
    for (; version < kSchemaVersion; ++version)
        c->Script(kSteps[version]);
    c->Exec("UPDATE velkin_schema SET version=$1;", Params().Int(version));
    tx.Commit();
    return true;
}

bool PostgresStorage::SchemaReady(std::string& error) {
    auto c = m_pool.Take();
    try {
        Result r = c->Exec("SELECT version FROM velkin_schema;");
        // A version table without its row counts as version 0, so the caller is told to migrate.
        const int64_t version = r.Rows() == 1 ? r.Int(0, 0) : 0;
        if (version == kSchemaVersion)
            return true;
        error = "the database has schema version " + std::to_string(version) + ", this program needs " +
                std::to_string(kSchemaVersion) + "; run velkin-syncd --config FILE migrate";
        return false;
    } catch (const pg::Error& e) {
        // A database never migrated is an expected answer; any other failure, such as a lost
        // connection, is passed on.
        if (e.State() != "42P01") // no such table
            throw;
        error = "the database has no sync storage yet; run velkin-syncd --config FILE migrate";
        return false;
    }
}

std::optional<Account> PostgresStorage::FindAccount(std::string_view email) {
    // Text the column could not hold is answered as not found, instead of letting the server
    // reject the parameter with an error.
    if (!ValidText(email))
        return std::nullopt;
    auto c = m_pool.Take();
    Result r = c->Exec("SELECT id, email, password_hash FROM account WHERE email=$1::text;", Params().Bytes(email));
    if (r.Rows() == 0)
        return std::nullopt;
    return Account{r.Int(0, 0), r.Bytes(0, 1), r.Bytes(0, 2)};
}

bool PostgresStorage::AddAccount(std::string_view email, std::string_view passwordHash) {
    // Throws instead of returning false, which would tell the caller that the account exists.
    if (!ValidText(email))
        throw StorageError("an e-mail address that is not UTF-8");
    auto c = m_pool.Take();
    Result r = c->Exec("INSERT INTO account (email, password_hash, created) VALUES ($1::text, $2::text, "
                       "extract(epoch FROM now())::bigint) ON CONFLICT (email) DO NOTHING;",
                       Params().Bytes(email).Bytes(passwordHash));
    // A taken address makes the insert do nothing and affect 0 rows. The unique column decides, so
    // of two processes adding the same address at once, one gets true.
    return r.Affected() == 1;
}

bool PostgresStorage::SetPasswordHash(std::string_view email, std::string_view passwordHash) {
    if (!ValidText(email))
        return false;
    auto c = m_pool.Take();
    return c->Exec("UPDATE account SET password_hash=$2::text WHERE email=$1::text;",
                   Params().Bytes(email).Bytes(passwordHash))
               .Affected() == 1;
}

bool PostgresStorage::RemoveAccount(std::string_view email) {
    if (!ValidText(email))
        return false;
    auto c = m_pool.Take();
    // The foreign keys cascade from account to notebook and on to the row tables. Runs are not
    // waited for through their advisory lock; one that stores afterwards finds its notebook gone
    // and throws.
    return c->Exec("DELETE FROM account WHERE email=$1::text;", Params().Bytes(email)).Affected() == 1;
}

std::vector<AccountSummary> PostgresStorage::ListAccounts() {
    auto c = m_pool.Take();
    // Collation "C" orders by bytes, so the list does not depend on the database's locale.
    // count(*) is a bigint, as Result::Int requires.
    Result r = c->Exec("SELECT a.email, (SELECT count(*) FROM notebook n WHERE n.account_id=a.id) "
                       "FROM account a ORDER BY a.email COLLATE \"C\";");
    std::vector<AccountSummary> out;
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back({r.Bytes(i, 0), static_cast<size_t>(r.Int(i, 1))});
    return out;
}

std::vector<Notebook> PostgresStorage::Notebooks(int64_t accountId) {
    auto c = m_pool.Take();
    // Ids come from a rising sequence, so ordering by id lists the oldest first.
    static const std::string kSql = "SELECT " + rows::ColumnList(rows::kRecordColumns<Notebook>) +
                                    " FROM notebook WHERE account_id=$1 ORDER BY id;";
    Result r = c->Exec(kSql, Params().Int(accountId));
    std::vector<Notebook> out;
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back(pg::ReadRecord<Notebook>(r, i));
    return out;
}

std::optional<Notebook> PostgresStorage::FindNotebook(std::string_view uuid) {
    if (!ValidText(uuid))
        return std::nullopt;
    auto c = m_pool.Take();
    static const std::string kSql =
        "SELECT " + rows::ColumnList(rows::kRecordColumns<Notebook>) + " FROM notebook WHERE uuid=$1::text;";
    Result r = c->Exec(kSql, Params().Bytes(uuid));
    if (r.Rows() == 0)
        return std::nullopt;
    return pg::ReadRecord<Notebook>(r, 0);
}

std::unique_ptr<NotebookRun> PostgresStorage::BeginRun(const Notebook& notebook, bool create, Deadline deadline) {
    auto c = m_pool.Take();
    // Measured after Take, so time spent waiting for a connection counts against the deadline;
    // Take itself waits by the pool's limit, not by this one.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Parameters are sent as 8-byte integers while the two-key lock functions take 4-byte ones,
    // hence the cast through bigint. Two notebooks with the same hash share a lock: their runs
    // wait for each other needlessly, but stay correct.
    const Params key = Params().Int(kNotebookLockClass).Bytes(notebook.uuid);
    // Less than a millisecond left is cut to 0, and a lock_timeout of 0 means waiting without end.
    // So this case tries the lock once and does not wait.
    if (left <= 0) {
        if (!c->Exec("SELECT pg_try_advisory_lock($1::bigint::int, hashtext($2::text));", key).Bool(0, 0))
            return nullptr;
    } else {
        // The session's lock outlives the statement: it is held until the run ends, and the
        // connection is not lent to anything else meanwhile.
        c->Exec("SELECT set_config('lock_timeout', $1::text, false);", Params().Bytes(std::to_string(left)));
        try {
            c->Exec("SELECT pg_advisory_lock($1::bigint::int, hashtext($2::text));", key);
        } catch (const pg::Error& e) {
            if (e.State() != kLockNotAvailable)
                throw;
            // The setting belongs to the session and would otherwise limit lock waits for the
            // connection's next borrower. The failed statement was outside a transaction, so the
            // connection can still be used.
            c->Exec("SELECT set_config('lock_timeout', '0', false);");
            return nullptr;
        }
        try {
            c->Exec("SELECT set_config('lock_timeout', '0', false);");
        } catch (...) {
            // The lock is already held and no PgRun exists yet to release it, so the connection
            // must be closed rather than lent again.
            c.Discard();
            throw;
        }
    }
    // The lease moves into the run and the lock with it; from here PgRun is responsible for
    // releasing both.
    return std::make_unique<PgRun>(std::move(c), notebook, create);
}

std::vector<StoredAccount> PostgresStorage::AllAccounts() {
    auto c = m_pool.Take();
    Result r = c->Exec("SELECT email, password_hash, created FROM account ORDER BY email COLLATE \"C\";");
    std::vector<StoredAccount> out;
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back({r.Bytes(i, 0), r.Bytes(i, 1), r.Int(i, 2)});
    return out;
}

std::vector<StoredNotebook> PostgresStorage::AllNotebooks() {
    auto c = m_pool.Take();
    // The join puts the account's e-mail in place of its id, which has no meaning in another
    // storage.
    Result r = c->Exec("SELECT n.uuid, a.email, n.name, n.server_key, n.last_time, n.created FROM notebook n "
                       "JOIN account a ON a.id=n.account_id ORDER BY n.uuid COLLATE \"C\";");
    std::vector<StoredNotebook> out;
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back({r.Bytes(i, 0), r.Bytes(i, 1), r.Bytes(i, 2), r.Bytes(i, 3), static_cast<uint32_t>(r.Int(i, 4)),
                       r.Int(i, 5)});
    return out;
}

// Returns tombstones and rows without a live item too, unlike ChangesSince, since a copy has to
// keep them. An unknown identifier makes the subquery NULL, which matches no row, and the result
// is empty. All four tables are read from one snapshot.
StoredRows PostgresStorage::NotebookRows(std::string_view uuid) {
    StoredRows out;
    if (!ValidText(uuid))
        return out;
    auto c = m_pool.Take();
    Transaction read(*c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;");
    const Params p = Params().Bytes(uuid);
    // The lambda is instantiated anew for each record type, so the static text inside it is one
    // string per table, not one shared by all four.
    auto query = [&](auto& into) {
        using Record = decltype(std::remove_reference_t<decltype(into)>::value_type::record);
        static const std::string kSql =
            "SELECT " + rows::ColumnList(rows::kStoredColumns<Record>) + " FROM " +
            std::string(rows::Table<Record>::kName) +
            " WHERE notebook_id=(SELECT id FROM notebook WHERE uuid=$1::text) ORDER BY uuid;";
        Result r = c->Exec(kSql, p);
        for (int i = 0; i < r.Rows(); ++i)
            into.push_back(pg::ReadStoredRow<Record>(r, i));
    };
    query(out.items);
    query(out.docs);
    query(out.tree);
    query(out.tags);
    read.Commit();
    return out;
}

std::unique_ptr<StorageCopy> PostgresStorage::BeginCopy(std::string& error) {
    // On the copy's own connection, so that one connection is enough for a copy.
    auto copy = std::make_unique<PgCopy>(m_pool.Take());
    // Returning here destroys `copy`, which rolls back its transaction and frees the table locks.
    if (!copy->Empty()) {
        error = "the database holds accounts already";
        return nullptr;
    }
    return copy;
}

} // namespace velkin::server
