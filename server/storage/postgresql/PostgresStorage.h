#pragma once

#include "server/storage/SyncStorage.h"
#include "server/storage/postgresql/PgConnection.h"

#include <atomic>
#include <memory>
#include <string>

namespace velkin::server {

// The storage in a PostgreSQL database, shared by any number of server processes on any
// number of machines. A run holds a session advisory lock on its notebook from its start to its
// end, so runs on one notebook are serialised across processes; its rows go in with one
// transaction that also takes the notebook's row lock, so that server times strictly increase
// even if two runs met. A process that dies drops its connections, and with them its locks
// and any transaction not committed. The schema comes from Migrate.
class PostgresStorage : public SyncStorage {
public:
    // Connects once to check the address; throws StorageError.
    PostgresStorage(std::string uri, const StorageOptions& options);
    ~PostgresStorage() override;

    bool PrepareToServe(std::string& error) override;

    std::optional<Account> FindAccount(std::string_view email) override;
    bool AddAccount(std::string_view email, std::string_view passwordHash) override;
    bool SetPasswordHash(std::string_view email, std::string_view passwordHash) override;
    bool RemoveAccount(std::string_view email) override;
    std::vector<AccountSummary> ListAccounts() override;

    std::vector<Notebook> Notebooks(int64_t accountId) override;
    std::optional<Notebook> FindNotebook(std::string_view uuid) override;
    std::unique_ptr<NotebookRun> BeginRun(const Notebook& notebook, bool create, Deadline deadline) override;

    bool Migrate(std::string& error) override;
    bool SchemaReady(std::string& error) override;
    SharedLoginFailures* LoginFailures() override { return m_failures.get(); }

    std::vector<StoredAccount> AllAccounts() override;
    std::vector<StoredNotebook> AllNotebooks() override;
    StoredRows NotebookRows(std::string_view uuid) override;
    std::unique_ptr<StorageCopy> BeginCopy(std::string& error) override;

    pg::Pool& Connections() { return m_pool; }

private:
    pg::Pool m_pool;
    std::unique_ptr<SharedLoginFailures> m_failures;
};

} // namespace velkin::server
