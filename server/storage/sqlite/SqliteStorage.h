#pragma once

#include "base/UniqueFd.h"
#include "server/storage/SyncStorage.h"
#include "server/storage/sqlite/NotebookLocks.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velkin {
class CppSQLite3DB;
}

namespace velkin::server {

// The storage in one SQLite file in write-ahead-log mode, written with full syncs, so that a
// run the server acknowledged survives a crash and a run cut short leaves nothing. Runs on
// one notebook are kept apart by a lock table in this process, which is why one file serves
// one server process (PrepareToServe holds a lock on a file beside it).
class SqliteStorage : public SyncStorage {
public:
    // Opens or creates the file; throws StorageError.
    explicit SqliteStorage(std::string path);
    ~SqliteStorage() override;

    bool PrepareToServe(std::string& error) override;

    std::optional<Account> FindAccount(std::string_view email) override;
    bool AddAccount(std::string_view email, std::string_view passwordHash) override;
    bool SetPasswordHash(std::string_view email, std::string_view passwordHash) override;
    bool RemoveAccount(std::string_view email) override;
    std::vector<AccountSummary> ListAccounts() override;

    std::vector<Notebook> Notebooks(int64_t accountId) override;
    std::optional<Notebook> FindNotebook(std::string_view uuid) override;
    std::unique_ptr<NotebookRun> BeginRun(const Notebook& notebook, bool create, Deadline deadline) override;

    // The file gets its schema when it is opened.
    bool Migrate(std::string&) override { return true; }
    bool SchemaReady(std::string&) override { return true; }

    std::vector<StoredAccount> AllAccounts() override;
    std::vector<StoredNotebook> AllNotebooks() override;
    StoredRows NotebookRows(std::string_view uuid) override;
    std::unique_ptr<StorageCopy> BeginCopy(std::string& error) override;

    // A connection lent from the pool, given back when the lease ends.
    class Lease {
    public:
        Lease(SqliteStorage& owner, std::unique_ptr<CppSQLite3DB> db);
        ~Lease();
        Lease(Lease&&) = default;
        CppSQLite3DB& operator*() const { return *m_db; }
        CppSQLite3DB* operator->() const { return m_db.get(); }

    private:
        SqliteStorage* m_owner;
        std::unique_ptr<CppSQLite3DB> m_db;
    };
    Lease Connect();
    NotebookLocks& Locks() { return m_locks; }
    // Copies committed runs from the write-ahead log into the file; called once a run that
    // stored something has ended, so that the log does not grow without end.
    void Checkpoint() noexcept;

private:
    std::unique_ptr<CppSQLite3DB> OpenConnection();

    std::string m_path;
    UniqueFd m_serveLock;
    NotebookLocks m_locks;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<CppSQLite3DB>> m_idle;
};

} // namespace velkin::server
