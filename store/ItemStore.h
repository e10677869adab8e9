#pragma once

#include "store/items/ItemResults.h"
#include "store/keys/KeyMaterial.h"
#include "store/records/DataView.h"
#include "store/records/DbStateBlock.h"
#include "store/records/FilterSettings.h"
#include "store/records/ItemChange.h"
#include "store/records/ItemDetail.h"
#include "store/records/TreeSaveBuffer.h"
#include "store/records/UserRecord.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velkin {

class CppSQLite3DB;
class CppSQLite3Exception;

// Results of ItemStore::Open.
enum OpenResult : int {
    kOpenFailed = 0, // wrong password, or not a database of this program
    kOpenNoPath = 1,
    kOpenNoKeyMaterial = 2,
    kOpenNeedsUpgrade = 3, // version below 6
    kOpenTooNew = 4,       // made by a newer program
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
    // Open with the page key itself, as Open does after deriving it.
    int OpenWithKey(const std::string& path, const std::string& dbKey);
    // The help view: the built-in help database is written to `file` and opened; the database
    // that was open is set aside by its path and page key (never its password) until
    // CloseHelpDatabase opens it again and removes `file`. kOpenNoPath from CloseHelpDatabase
    // when no database was open before. Opening another database ends the help view as well:
    // the help file goes, and CloseHelpDatabase then leaves that database open.
    int OpenHelpDatabase(const std::string& file);
    int CloseHelpDatabase();
    bool InHelpDatabase() const;
    // A connection to the current file with its key applied; null when the store is not open
    // or the key does not fit.
    std::unique_ptr<CppSQLite3DB> Connect() const;
    bool NeedsPassword(const std::string& path) const;
    bool VerifyPassword(std::string_view password) const;
    [[nodiscard]] bool ChangePassword(std::string_view oldPassword, std::string_view newPassword);
    [[nodiscard]] bool CreateDatabase(const std::string& path, std::string_view password,
                                      const std::string& upgradeSource);
    [[nodiscard]] bool UpgradeDatabase(const std::string& path, std::string_view password);

    std::optional<UserRecord> ReadUser() const;
    [[nodiscard]] bool SaveLastLogin(std::string_view account, std::string_view password, int loginType);
    std::string GetNotebookUuid() const;
    bool LoadStateBlock(DbStateBlock& block) const;
    [[nodiscard]] bool SaveStateBlock(const DbStateBlock& block);

    // Binds the key the server issued for this database: the ContentKey follows from it.
    void ApplyServerKey(std::string_view serverKey);
    // The ContentKey a server key gives, without binding it; empty when it gives none.
    std::string DeriveContentKey(std::string_view serverKey) const;

    // Called where the work window's database-opened message is posted: after a database was
    // created, with the upgrade source and password when it replaces an older file.
    using DatabaseOpenedHandler = std::function<void(const std::string& upgradeSource, const std::string& password)>;
    void SetDatabaseOpenedHandler(DatabaseOpenedHandler handler);

    // ---- Items: writes, tree, views and lookups, tags, trash, conflicts, import and export ----
    // Each opens its own connection, scrambles and enciphers what it writes under the
    // ContentKey (or the item password), reverses that on what it hands out, and reports
    // failure as false, 0 or nothing; none throws. A write that fails keeps why, for
    // LastWriteError.

    // A new note or folder; its uuid, or nothing on failure.
    [[nodiscard]] std::optional<std::string> CreateItem(std::string_view title, std::string_view doc);
    // A captured link; finds an already stored one by the digest of its normalised address.
    [[nodiscard]] AddLinkResult AddLinkItem(std::string_view title, std::string_view address, int browser);
    // True when the last statement run changed a row.
    [[nodiscard]] bool UpdateItem(const ItemChange& change);
    // One text of ItemChange by its slot (0 title, 1 address, 2 tags, 6 login, 7 password,
    // 8 doc); a missing text is refused, an empty one is written.
    [[nodiscard]] bool SetItemText(int slot, std::string_view uuid, std::optional<std::string_view> text,
                                   std::string_view itemPassword);
    // Sets, changes or (with an empty new password) removes an item's password, re-enciphering
    // its contents; writes nothing unless the old password fits.
    [[nodiscard]] bool SetItemPassword(std::string_view uuid, std::string_view oldPassword,
                                       std::string_view newPassword, std::string_view pwdTip);
    // One column of one row of vk_item, vk_tag, vk_doc or vk_tree; true when a row changed.
    [[nodiscard]] bool SetField(std::string_view table, std::string_view column, std::string_view value,
                                std::string_view uuid);

    // Appends a TreeRow per item that is neither in the trash nor a conflict copy; the bytes
    // appended, or nothing on failure.
    std::optional<size_t> ReadTreeRows(CppSQLite3DB& db, std::string& block) const;
    // Stores the tree layout and the items dropped into the trash in one transaction.
    [[nodiscard]] bool SaveTree(const TreeSaveBuffer& block, bool save);
    [[nodiscard]] bool SaveTree(std::string_view block, bool save); // a TreeSaveBuffer as bytes

    // The ItemListBuffer of a view (kind kViewItems) or of the tag titles (kViewTagTitles);
    // `filter` serves the list view, `conflictUuid` the conflict view. Nothing on failure.
    std::optional<std::string> FillView(int kind, DataView view, const FilterSettings* filter = nullptr,
                                        std::string_view conflictUuid = {}) const;
    // Everything of one item; with a wrong item password `unlocked` is 0 and the contents empty.
    std::optional<ItemDetail> LoadItem(std::string_view uuid, std::string_view itemPassword) const;
    // The login name (or password) stored for the website of `address`.
    std::optional<std::string> FindWebsiteLogin(std::string_view address, bool wantPassword) const;
    // The link (kShortcutOpenLink) or note text (kShortcutPasteNote) of shortcut key 1..10.
    std::optional<ShortcutItem> GetShortcutItem(int kind, int key) const;

    // Adds or removes one tag title on an item, keeping the tag table's counts.
    [[nodiscard]] bool SetItemTag(std::string_view uuid, bool remove, std::string_view title);
    [[nodiscard]] bool AdjustTagCount(CppSQLite3DB& db, std::string_view title, bool remove);
    // Deletes an item for good (with its content and tree rows) and logs it for the server.
    [[nodiscard]] bool DeleteItem(std::string_view uuid, int logType = 0);
    // Deletes every item in the trash but conflict copies; true when that ran.
    [[nodiscard]] bool EmptyTrash();
    // Keeps the version of the item or conflict copy `uuid` and drops the others.
    [[nodiscard]] bool ResolveConflict(std::string_view uuid);

    // Copies every item of another database file (version 6 or older) into this one: an
    // ImportResult.
    [[nodiscard]] int ImportDatabase(const std::string& sourcePath, std::string_view sourcePassword);
    // The unprotected items as a CSV file.
    [[nodiscard]] bool ExportCsv(const std::string& path) const;

    // Why the last write that failed did, in words to show after the program's own message:
    // SQLite's ("database or disk is full", "attempt to write a readonly database", "unable to
    // open database file"), the system's for a file ("No space left on device"), or the store's
    // own for a change it refused ("no such item"). Every write that reports failure sets it, so
    // it always speaks of the failure the caller has just been told of; empty until a write
    // failed. Writes are the operations marked [[nodiscard]] above that change a file.
    std::string LastWriteError() const;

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
    // `why`, when given, is set to the reason when no connection comes about.
    std::unique_ptr<CppSQLite3DB> ConnectTo(const std::string& path, const std::string& dbKey,
                                            std::string* why = nullptr) const;
    // Connect for a write: when there is no connection, why is kept for LastWriteError.
    std::unique_ptr<CppSQLite3DB> ConnectForWrite() const;
    // Keep the reason of a failed write for LastWriteError. They return false, so that a failing
    // path may end in `return WriteFailed(…)`; the one for an exception traces it as well.
    bool WriteFailed(std::string_view reason) const;
    bool WriteFailed(const CppSQLite3Exception& e) const;
    // The outermost handler of a write, which may run when memory ran out: it throws nothing.
    void WriteFailed(const char* operation, const std::exception& e) const noexcept;
    void LeaveHelpUnlessAt(const std::string& path);

    struct SetAside {
        std::string path;
        std::string dbKey;
    };

    mutable std::mutex m_mutex;
    Fields m_fields;
    std::optional<SetAside> m_setAside; // the user's database while the help database is open
    std::optional<std::string> m_helpFile;
    DatabaseOpenedHandler m_onDatabaseOpened;
    mutable std::string m_lastWriteError; // under m_mutex; set by the const ExportCsv as well
};

} // namespace velkin
