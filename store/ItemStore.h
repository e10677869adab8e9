#pragma once

#include "store/keys/KeyMaterial.h"
#include "store/records/DbStateBlock.h"
#include "store/records/UserRecord.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velkin {

class CppSQLite3DB;

// Results of ItemStore::Open.
enum OpenResult : int {
    kOpenFailed = 0,        // wrong password, or not a database of this program
    kOpenNoPath = 1,
    kOpenNoKeyMaterial = 2,
    kOpenNeedsUpgrade = 3,  // version below 6
    kOpenTooNew = 4,        // made by a newer program
    kOpenOk = 100,
};

// The one item store of the process: which database file is current, its page key (DbKey),
// the ContentKey that scrambles and enciphers item fields, and whether it is open. Every
// operation opens its own connection and closes it when it returns. The fields are guarded
// by a lock, so the sync worker may bind a server key while the interface reads them.
class ItemStore {
public:
    ItemStore() = default;
    ItemStore(const ItemStore&) = delete;
    ItemStore& operator=(const ItemStore&) = delete;

    static ItemStore& Instance();

    // Reads the key block appended to the program file at `programPath`.
    bool LoadKeyMaterial(const std::string& programPath);
    void SetKeyMaterial(const KeyMaterial& material);
    bool HasKeyMaterial() const;

    std::string DeriveDbKey(std::string_view password) const;

    int Open(const std::string& path, std::string_view password);
    // A connection to the current file with its key applied; null when the store is not open
    // or the key does not fit.
    std::unique_ptr<CppSQLite3DB> Connect() const;
    bool NeedsPassword(const std::string& path) const;
    bool VerifyPassword(std::string_view password) const;
    bool ChangePassword(std::string_view oldPassword, std::string_view newPassword);
    bool CreateDatabase(const std::string& path, std::string_view password, const std::string& upgradeSource);
    bool UpgradeDatabase(const std::string& path, std::string_view password);

    std::optional<UserRecord> ReadUser() const;
    void SaveLastLogin(std::string_view account, std::string_view password, int loginType);
    std::string GetNotebookUuid() const;
    bool LoadStateBlock(DbStateBlock& block) const;
    bool SaveStateBlock(const DbStateBlock& block);

    // Binds the key the server issued for this database: the ContentKey follows from it.
    void ApplyServerKey(std::string_view serverKey);

    // Called where the work window's database-opened message is posted: after a database was
    // created, with the upgrade source and password when it replaces an older file.
    using DatabaseOpenedHandler = std::function<void(const std::string& upgradeSource, const std::string& password)>;
    void SetDatabaseOpenedHandler(DatabaseOpenedHandler handler);

    std::string Path() const;
    std::string DbKey() const;
    std::string ContentKey() const;
    bool IsOpen() const;

private:
    struct Fields {
        std::optional<KeyMaterial> material;
        std::string path;
        std::string dbKey;
        std::string contentKey;
        bool open = false;
    };
    Fields Snapshot() const;
    std::unique_ptr<CppSQLite3DB> ConnectTo(const std::string& path, const std::string& dbKey) const;

    mutable std::mutex m_mutex;
    Fields m_fields;
    DatabaseOpenedHandler m_onDatabaseOpened;
};

} // namespace velkin
