#pragma once

#include "store/ItemStore.h"
#include "sync/client/SyncEngine.h"
#include "tests/support/TempDir.h"

#include <string>

namespace velkin::sync::testing {

// A client's database file for the sync tests: made from the template under a password, with
// the test key material, in a temporary folder.
class ClientDatabase {
public:
    explicit ClientDatabase(const std::string& name = "notes");

    ItemStore& Store() { return m_store; }
    const std::string& Path() const { return m_path; }

    // One run against a server on loopback (host "localhost") that trusts `caFile`.
    SyncResult Sync(int port, const std::string& caFile, const std::string& account, const std::string& password,
                    uint8_t notebookAction = 0, const std::string& notebookChoice = {}, SyncOptions options = {});

    long long Number(const std::string& sql, const std::string& arg = {});
    std::string Text(const std::string& sql, const std::string& arg = {});
    void Exec(const std::string& sql);
    // Every row of every table, in a fixed order, as text: two dumps are equal exactly when the
    // databases hold the same data.
    std::string Dump();
    // The synced content of the four tables the server carries, without the columns that are
    // local by nature (sync marks, local times).
    std::string SyncedContent();

private:
    TempDir m_dir;
    std::string m_path;
    ItemStore m_store;
};

} // namespace velkin::sync::testing
