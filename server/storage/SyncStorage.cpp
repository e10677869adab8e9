#include "server/storage/SyncStorage.h"

#include "server/storage/sqlite/SqliteStorage.h"

#include <filesystem>

namespace velkin::server {

std::unique_ptr<SyncStorage> OpenStorage(std::string_view setting, const std::string& baseDir, std::string& error) {
    constexpr std::string_view kSqlite = "sqlite:";
    if (!setting.starts_with(kSqlite)) {
        error = "unknown storage \"" + std::string(setting) + "\" (expected sqlite:PATH)";
        return nullptr;
    }
    std::filesystem::path path(setting.substr(kSqlite.size()));
    if (path.empty()) {
        error = "the storage setting names no file";
        return nullptr;
    }
    if (path.is_relative())
        path = std::filesystem::path(baseDir) / path;
    try {
        return std::make_unique<SqliteStorage>(path.string());
    } catch (const StorageError& e) {
        error = path.string() + ": " + e.what();
        return nullptr;
    }
}

} // namespace velkin::server
