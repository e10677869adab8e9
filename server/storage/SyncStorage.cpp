/*
 * Opens the storage backend that a setting string names, and copies one storage into another. The
 * prefix picks the backend, and a StorageError from its constructor becomes a null result with the
 * reason in `error`. CopyStorage uses the SyncStorage interface alone, so source and target may be
 * different backends.
 */
#include "server/storage/SyncStorage.h"

#include "server/storage/postgresql/PostgresStorage.h"
#include "server/storage/sqlite/SqliteStorage.h"

#include <filesystem>

namespace velkin::server {

std::unique_ptr<SyncStorage> OpenStorage(std::string_view setting, const std::string& baseDir, std::string& error,
                                         const StorageOptions& options) {
    if (setting.starts_with("postgresql://") || setting.starts_with("postgres://")) {
        try {
            return std::make_unique<PostgresStorage>(std::string(setting), options);
        } catch (const StorageError& e) {
            error = e.what();
            return nullptr;
        }
    }
    constexpr std::string_view kSqlite = "sqlite:";
    if (!setting.starts_with(kSqlite)) {
        error = "unknown storage \"" + std::string(setting) + "\" (expected sqlite:PATH or postgresql://…)";
        return nullptr;
    }
    std::filesystem::path path(setting.substr(kSqlite.size()));
    if (path.empty()) {
        error = "the storage setting names no file";
        return nullptr;
    }
    // With `baseDir` "/srv", "sqlite:data/a.db" opens /srv/data/a.db; an absolute path is used
    // unchanged.
    if (path.is_relative())
        path = std::filesystem::path(baseDir) / path;
    try {
        return std::make_unique<SqliteStorage>(path.string());
    } catch (const StorageError& e) {
        error = path.string() + ": " + e.what();
        return nullptr;
    }
}

bool CopyStorage(SyncStorage& from, SyncStorage& to, std::string& error,
                 const std::function<void(const StoredNotebook&, const StoredRows&)>& progress) {
    try {
        if (!from.SchemaReady(error))
            return false;
        // Migrate comes before BeginCopy, which needs the account table to exist.
        if (!to.Migrate(error))
            return false;
        auto copy = to.BeginCopy(error);
        if (!copy)
            return false;
        // Accounts go in first because each notebook is linked to its account by e-mail as it is
        // added.
        for (const StoredAccount& account : from.AllAccounts())
            copy->Add(account);
        for (const StoredNotebook& notebook : from.AllNotebooks()) {
            const StoredRows rows = from.NotebookRows(notebook.uuid);
            copy->Add(notebook, rows);
            if (progress)
                progress(notebook, rows);
        }
        // A failure before this point destroys `copy` uncommitted, so `to` keeps its migrated
        // schema but none of the copied rows.
        copy->Commit();
        return true;
    } catch (const StorageError& e) {
        error = e.what();
        return false;
    }
}

} // namespace velkin::server
