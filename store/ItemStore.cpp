/*
 * Opens, creates, re-keys and upgrades the enciphered database file, and holds what is needed to
 * reach it: path, database key, content key and key material. The key material has to be set
 * first; then Open or CreateDatabase makes a file current, and each later read or write makes its
 * own connection from the stored path and key. The fields are shared under m_mutex, and file work
 * runs on a copy taken by Snapshot. Snapshot and WriteFailed lock for themselves, so no caller may
 * hold the mutex. Failed reads are only traced, while failed writes also leave a reason for
 * LastWriteError.
 */
#include "store/ItemStore.h"

#include "config/Deployment.h"
#include "store/BuiltinDatabases.h"
#include "store/StoreTrace.h"
#include "store/codec/PageCodecVfs.h"
#include "store/items/FileBeside.h"
#include "store/records/Schema.h"
#include "store/sql/CppSQLite3Binary.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velkin {
namespace {

namespace fs = std::filesystem;

// Uses the form that reports through an error code: a missing or unreachable path gives false
// instead of an exception, and so does a directory.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// SQLite's own words, without the "SQLITE_FULL[13]: " the SQL layer puts before them.
std::string SqliteWords(const CppSQLite3Exception& e) {
    // In "SQLITE_FULL[13]: database or disk is full" the mark is found at 14 and the text from 17
    // on is kept. A message without the mark is kept whole.
    const std::string_view message = e.errorMessage();
    const size_t at = message.find("]: ");
    return std::string(at == std::string_view::npos ? message : message.substr(at + 3));
}

// The system's words for why a file could not be written.
std::string FileWords(const FileBeside& file) {
    // An error number of 0 means the system gave no reason, so a fixed text stands in.
    return file.error() != 0 ? std::generic_category().message(file.error()) : "the file could not be written";
}

} // namespace

// Made at the first call; the language guarantees that threads arriving together get the same
// finished object.
ItemStore& ItemStore::Instance() {
    static ItemStore store;
    return store;
}

// Copies all fields under one lock, so path, key and material belong together. Later changes do
// not reach the copy; code that writes back after slow work must check that the same database is
// still current.
ItemStore::Fields ItemStore::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_fields;
}

bool ItemStore::LoadKeyMaterial(const std::string& programPath) try {
    // The file is read before the lock is taken. A program without a key block also clears
    // material that was set earlier.
    auto material = ReadKeyBlock(programPath);
    std::lock_guard lock(m_mutex);
    m_fields.material = std::move(material);
    return m_fields.material.has_value();
} catch (const std::exception& e) {
    TraceFailure("LoadKeyMaterial", e);
    return false;
}

void ItemStore::SetKeyMaterial(const KeyMaterial& material) {
    std::lock_guard lock(m_mutex);
    // Material that is not valid counts as none, so that later calls report it missing instead of
    // deriving keys from it.
    if (material.Valid())
        m_fields.material = material;
    else
        m_fields.material.reset();
}

bool ItemStore::HasKeyMaterial() const {
    std::lock_guard lock(m_mutex);
    return m_fields.material.has_value();
}

// An empty result stands both for missing key material and for a failed derivation.
std::string ItemStore::DeriveDbKey(std::string_view password) const try {
    const Fields f = Snapshot();
    if (!f.material)
        return {};
    return velkin::DeriveDbKey(password, *f.material, BuiltinDeployment().keySalt);
} catch (const std::exception& e) {
    TraceFailure("DeriveDbKey", e);
    return {};
}

// Returns a connection the caller owns, or nullptr with the reason in `why` if one was passed.
// Works only from its arguments, so it also serves files that are not the current database.
std::unique_ptr<CppSQLite3DB> ItemStore::ConnectTo(const std::string& path, const std::string& dbKey,
                                                   std::string* why) const {
    auto db = std::make_unique<CppSQLite3DB>();
    try {
        // Without `create`, a wrong path is an error and does not leave a new empty file behind.
        db->open(path, PageCodecVfsName(), /*create=*/false);
        // The key has to be in place before the first statement reads an enciphered page.
        if (const int rc = db->key(dbKey); rc != SQLITE_OK) {
            if (why)
                *why = sqlite3_errstr(rc);
            return nullptr;
        }
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        if (why)
            *why = SqliteWords(e);
        return nullptr;
    }
    return db;
}

// Unlike Connect, records why there is no connection, so writers can simply return false on
// nullptr.
std::unique_ptr<CppSQLite3DB> ItemStore::ConnectForWrite() const {
    const Fields f = Snapshot();
    if (!f.open) {
        WriteFailed("no database is open");
        return nullptr;
    }
    std::string why;
    auto db = ConnectTo(f.path, f.dbKey, &why);
    if (!db)
        WriteFailed(why);
    return db;
}

// The result is false in every case, so that a failing write can be left with `return
// WriteFailed(...)`.
bool ItemStore::WriteFailed(std::string_view reason) const {
    std::lock_guard lock(m_mutex);
    m_lastWriteError.assign(reason);
    return false;
}

bool ItemStore::WriteFailed(const CppSQLite3Exception& e) const {
    TraceSqliteError(e);
    return WriteFailed(SqliteWords(e));
}

// For the catch blocks of the write methods. By then their locals are destroyed and any lock they
// held is released, so the mutex can be taken here.
void ItemStore::WriteFailed(const char* operation, const std::exception& e) const noexcept {
    TraceFailure(operation, e);
    try {
        const auto* sqlite = dynamic_cast<const CppSQLite3Exception*>(&e);
        WriteFailed(sqlite ? SqliteWords(*sqlite) : std::string(e.what()));
    } catch (...) {
        // Out of memory: the reason of the failure before stays.
    }
}

// Nothing clears the text on success, so it has a meaning only right after a write that failed.
std::string ItemStore::LastWriteError() const {
    std::lock_guard lock(m_mutex);
    return m_lastWriteError;
}

// Turns the password into the database key and leaves the rest to OpenWithKey. The database open
// before is closed first, so no failure leaves it open.
int ItemStore::Open(const std::string& path, std::string_view password) try {
    {
        std::lock_guard lock(m_mutex);
        m_fields.open = false;
        m_fields.contentKey.clear();
    }
    if (path.empty())
        return kOpenNoPath;
    const Fields f = Snapshot();
    if (!f.material)
        return kOpenNoKeyMaterial;
    return OpenWithKey(path, velkin::DeriveDbKey(password, *f.material, BuiltinDeployment().keySalt));
} catch (const std::exception& e) {
    TraceFailure("Open", e);
    return kOpenFailed;
}

// Opens with a key already derived, which lets CloseHelpDatabase return to the user's database
// without asking for the password again. Closes the current database itself, as not every caller
// has done so.
int ItemStore::OpenWithKey(const std::string& path, const std::string& dbKey) try {
    {
        std::lock_guard lock(m_mutex);
        m_fields.open = false;
        m_fields.contentKey.clear();
    }
    if (path.empty())
        return kOpenNoPath;
    if (!Snapshot().material)
        return kOpenNoKeyMaterial;
    // Comes after the path and key material checks, so a call they refuse does not end the help
    // view.
    LeaveHelpUnlessAt(path);

    std::string serverKey;
    int version = 0;
    try {
        auto db = ConnectTo(path, dbKey);
        if (!db || !db->tableExists("vk_user"))
            return kOpenFailed;
        {
            // Stored before the version is known: after kOpenNeedsUpgrade or kOpenTooNew, Path and
            // DbKey name this file although IsOpen is false.
            std::lock_guard lock(m_mutex);
            m_fields.path = path;
            m_fields.dbKey = dbKey;
        }
        CppSQLite3Query q = db->execQuery("SELECT szKeyFromServer,nClientDbVersion FROM vk_user;");
        // A database fresh from the template has no user row yet; its first opening writes the one
        // with id 1 and the current version. The query is finalized first so that no read is
        // pending during the insert.
        if (q.eof()) {
            q.finalize();
            CppSQLite3Statement insert = db->compileStatement(
                "INSERT INTO vk_user (id,nCreateTime,nClientDbVersion) VALUES (1,strftime('%s','now'),?);");
            insert.bind(1, kDbVersion);
            insert.execDML();
            version = kDbVersion;
        } else {
            serverKey = q.getStringField("szKeyFromServer");
            version = q.getIntField("nClientDbVersion");
        }
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return kOpenFailed;
    }
    // Both version mismatches return before `open` is set: a file one version behind asks for an
    // upgrade, one version ahead is refused.
    if (version < kDbVersion)
        return kOpenNeedsUpgrade;
    if (version > kDbVersion)
        return kOpenTooNew;

    std::lock_guard lock(m_mutex);
    // Content key and open flag change under the same lock, so another thread that sees the
    // database open also sees its content key.
    m_fields.contentKey = ContentKeyFromServerKey(serverKey, *m_fields.material, BuiltinDeployment().keySalt);
    m_fields.open = true;
    return kOpenOk;
} catch (const std::exception& e) {
    TraceFailure("Open", e);
    return kOpenFailed;
}

// Remembers the user's database, writes a fresh help file and opens it as the current database.
// CloseHelpDatabase goes back.
int ItemStore::OpenHelpDatabase(const std::string& file) try {
    {
        std::lock_guard lock(m_mutex);
        // Entering twice must not set the help file itself aside as the user's database.
        if (!m_helpFile) {
            // With no database open there is nothing to return to, and CloseHelpDatabase will
            // answer kOpenNoPath.
            m_setAside =
                m_fields.open ? std::optional<SetAside>(SetAside{m_fields.path, m_fields.dbKey}) : std::nullopt;
            m_helpFile = file;
        }
    }
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    // Written anew at each entry, so nothing changed in the help database lasts until the next
    // one.
    FileBeside written(file);
    if (!written.Write(BuiltinHelpDatabase()) || !written.ReplaceTarget())
        return kOpenFailed;
    // SQLite would roll a journal left by an earlier help file back into the new one.
    fs::remove(file + "-journal", ec);
    // The built-in file is enciphered with the empty password's key. Since m_helpFile already
    // names this path, LeaveHelpUnlessAt keeps the help view and the database set aside.
    return Open(file, "");
} catch (const std::exception& e) {
    TraceFailure("OpenHelpDatabase", e);
    return kOpenFailed;
}

// Does nothing outside the help view or when the help file itself is being opened. Paths are
// compared as text, so the help file has to be named in the same spelling each time.
void ItemStore::LeaveHelpUnlessAt(const std::string& path) {
    std::optional<std::string> helpFile;
    {
        std::lock_guard lock(m_mutex);
        if (!m_helpFile || *m_helpFile == path)
            return;
        // Another database is opened from the help view: it, not the one set aside, is the
        // user's now.
        helpFile = std::exchange(m_helpFile, std::nullopt);
        m_setAside.reset();
    }
    std::error_code ec;
    fs::remove(*helpFile, ec);
    fs::remove(*helpFile + "-journal", ec);
}

// Outside the help view this only reports whether a database is open. Inside it, the state is
// cleared, the help file deleted and the database set aside opened again.
int ItemStore::CloseHelpDatabase() try {
    std::optional<SetAside> setAside;
    std::optional<std::string> helpFile;
    {
        std::lock_guard lock(m_mutex);
        if (!m_helpFile)
            return m_fields.open ? kOpenOk : kOpenNoPath;
        // Both are taken out before OpenWithKey runs: with m_helpFile empty, LeaveHelpUnlessAt
        // returns at once there.
        setAside = std::exchange(m_setAside, std::nullopt);
        helpFile = std::exchange(m_helpFile, std::nullopt);
        m_fields.open = false;
        m_fields.contentKey.clear();
        m_fields.path.clear();
        m_fields.dbKey.clear();
    }
    if (helpFile) {
        std::error_code ec;
        fs::remove(*helpFile, ec);
        fs::remove(*helpFile + "-journal", ec);
    }
    if (!setAside)
        return kOpenNoPath;
    return OpenWithKey(setAside->path, setAside->dbKey);
} catch (const std::exception& e) {
    TraceFailure("CloseHelpDatabase", e);
    return kOpenFailed;
}

bool ItemStore::InHelpDatabase() const {
    std::lock_guard lock(m_mutex);
    return m_helpFile.has_value();
}

// Returns nullptr when no database is open as well as when connecting fails; neither changes
// LastWriteError.
std::unique_ptr<CppSQLite3DB> ItemStore::Connect() const try {
    const Fields f = Snapshot();
    if (!f.open)
        return nullptr;
    return ConnectTo(f.path, f.dbKey);
} catch (const std::exception& e) {
    TraceFailure("Connect", e);
    return nullptr;
}

// Tries the key of the empty password and looks for vk_user. Any failure, even a missing file,
// counts as needing a password. The current database is not touched.
bool ItemStore::NeedsPassword(const std::string& path) const try {
    const Fields f = Snapshot();
    if (path.empty() || !f.material)
        return true;
    try {
        auto db = ConnectTo(path, velkin::DeriveDbKey("", *f.material, BuiltinDeployment().keySalt));
        return !db || !db->tableExists("vk_user");
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return true;
    }
} catch (const std::exception& e) {
    TraceFailure("NeedsPassword", e);
    return true;
}

bool ItemStore::VerifyPassword(std::string_view password) const try {
    const Fields f = Snapshot();
    if (f.dbKey.empty() || !f.material)
        return true;
    // Compares derived keys in memory; the file is not read.
    return velkin::DeriveDbKey(password, *f.material, BuiltinDeployment().keySalt) == f.dbKey;
} catch (const std::exception& e) {
    TraceFailure("VerifyPassword", e);
    return false;
}

bool ItemStore::ChangePassword(std::string_view oldPassword, std::string_view newPassword) try {
    const Fields f = Snapshot();
    if (!f.open)
        return WriteFailed("no database is open");
    if (!f.material)
        return WriteFailed("the program's key material is missing");
    const std::string& salt = BuiltinDeployment().keySalt;
    const std::string oldKey = velkin::DeriveDbKey(oldPassword, *f.material, salt);
    const std::string newKey = velkin::DeriveDbKey(newPassword, *f.material, salt);
    // Nothing to re-key, but a wrong old password is still a refusal, not a success.
    if (oldKey == newKey)
        return f.dbKey.empty() || oldKey == f.dbKey || WriteFailed("the old password does not fit");
    // The old password must open the file: the re-key refuses a key that does not fit.
    std::string why;
    auto probe = ConnectTo(f.path, oldKey, &why);
    if (!probe)
        return WriteFailed(why);
    // This connection must be closed before the file is rewritten under the new key.
    probe.reset();
    const int rc = RekeyDatabaseFile(f.path, oldKey, newKey);
    if (rc != SQLITE_OK) {
        StoreTrace("sqlite errorcode: " + std::to_string(rc) + " , error message : re-key failed");
        return WriteFailed(sqlite3_errstr(rc));
    }
    std::lock_guard lock(m_mutex);
    // Another database may have become current during the re-key; its key must not be overwritten
    // with this one.
    if (m_fields.path == f.path)
        m_fields.dbKey = newKey;
    return true;
} catch (const std::exception& e) {
    WriteFailed("ChangePassword", e);
    return false;
}

// Succeeds only when the new file is also open as the current database. Whatever was open is
// closed at the start and stays closed after a failure.
bool ItemStore::CreateDatabase(const std::string& path, std::string_view password,
                               const std::string& upgradeSource) try {
    {
        std::lock_guard lock(m_mutex);
        m_fields.open = false;
        m_fields.contentKey.clear();
    }
    const Fields f = Snapshot();
    if (path.empty())
        return WriteFailed("no file was named");
    if (!f.material)
        return WriteFailed("the program's key material is missing");
    const std::string& salt = BuiltinDeployment().keySalt;
    const std::string templateKey = velkin::DeriveDbKey("", *f.material, salt);
    const std::string dbKey = velkin::DeriveDbKey(password, *f.material, salt);
    // The new file is made whole, under its own key, beside the path, and only then put in its
    // place: a failure leaves what was at the path as it was, and never a file there that
    // opens without the password.
    FileBeside file(path);
    // The file has to be complete and closed here, because the re-key and the test connection
    // below reach it by its path.
    if (!file.Write(BuiltinTemplateDatabase()) || !file.Close())
        return WriteFailed(FileWords(file));
    // With an empty password both keys are equal and the template already fits.
    if (dbKey != templateKey) {
        const int rc = RekeyDatabaseFile(file.path(), templateKey, dbKey);
        if (rc != SQLITE_OK) {
            StoreTrace("sqlite errorcode: " + std::to_string(rc) + " , error message : re-key failed");
            return WriteFailed(sqlite3_errstr(rc));
        }
    }
    // This text is for a file that connects but lacks vk_user; when connecting fails, ConnectTo
    // replaces it with its own reason.
    std::string why = "the new database does not open";
    if (auto made = ConnectTo(file.path(), dbKey, &why); !made || !made->tableExists("vk_user"))
        return WriteFailed(why);
    if (!file.ReplaceTarget())
        return WriteFailed(FileWords(file));
    // A journal left at this path by an earlier file must not be played into the new one.
    std::error_code ec;
    fs::remove(path + "-journal", ec);
    // Opening also writes the user row and fills the stored path, key and content key.
    if (Open(path, password) != kOpenOk) {
        fs::remove(path, ec);
        return WriteFailed("the new database does not open");
    }
    DatabaseOpenedHandler handler;
    {
        // Copied under the lock but called without it, so the handler may use the store.
        std::lock_guard lock(m_mutex);
        handler = m_onDatabaseOpened;
    }
    // The password goes along only for an upgrade, where the handler gets the backup as its
    // source; a plain creation passes two empty strings.
    if (handler)
        handler(upgradeSource, upgradeSource.empty() ? std::string() : std::string(password));
    return true;
} catch (const std::exception& e) {
    WriteFailed("CreateDatabase", e);
    return false;
}

// Moves the old file's content to a backup, "notes.db" to "notes.db.bak", and creates a new
// database at the path under the same password. Carrying the old rows over is left to the handler,
// which CreateDatabase calls with the backup's path.
bool ItemStore::UpgradeDatabase(const std::string& path, std::string_view password) try {
    const std::string backup = path + ".bak";
    std::error_code ec;
    fs::remove(backup, ec);
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
    // Without a backup the original is the only copy: it stays as it is.
    if (ec || !FileExists(backup)) {
        StoreTrace("upgrade: cannot copy " + path + " to " + backup + ": " + ec.message());
        return WriteFailed(ec ? ec.message() : "the backup could not be made");
    }
    // The new file takes the old one's place in one rename: should it fail, the old one stays.
    return CreateDatabase(path, password, backup);
} catch (const std::exception& e) {
    WriteFailed("UpgradeDatabase", e);
    return false;
}

// nullopt stands for no open database, no user row or a failed read. Columns are fetched by name,
// so their order in the table does not matter.
std::optional<UserRecord> ItemStore::ReadUser() const try {
    auto db = Connect();
    if (!db)
        return std::nullopt;
    try {
        CppSQLite3Query q = db->execQuery("SELECT * FROM vk_user;");
        if (q.eof())
            return std::nullopt;
        UserRecord u;
        u.created = q.getIntField("nCreateTime");
        u.lastSyncTime = q.getIntField("nLastSyncTime");
        u.dbVersion = q.getIntField("nClientDbVersion");
        u.notebookName = q.getStringField("szNotebookName");
        u.notebookUuid = q.getStringField("szNotebookUuid");
        u.lastLoginType = static_cast<uint8_t>(q.getIntField("n8LastLoginType"));
        u.keyFromServer = q.getStringField("szKeyFromServer");
        u.lastAccount = q.getStringField("szLastAccount");
        u.lastPassword = q.getStringField("szLastPassword");
        return u;
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return std::nullopt;
    }
} catch (const std::exception& e) {
    TraceFailure("ReadUser", e);
    return std::nullopt;
}

bool ItemStore::SaveLastLogin(std::string_view account, std::string_view password, int loginType) try {
    auto db = ConnectForWrite();
    if (!db)
        return false;
    try {
        CppSQLite3Statement s =
            db->compileStatement("UPDATE vk_user SET szLastAccount=?,szLastPassword=?,n8LastLoginType=?");
        s.bind(1, account);
        // Without an account the password is dropped too, so clearing the account leaves no
        // password behind.
        s.bind(2, account.empty() ? std::string_view() : password);
        s.bind(3, loginType);
        s.execDML();
        return true;
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("SaveLastLogin", e);
    return false;
}

std::string ItemStore::GetNotebookUuid() const try {
    auto db = Connect();
    if (!db)
        return {};
    try {
        CppSQLite3Query q = db->execQuery("SELECT szNotebookUuid FROM vk_user LIMIT 1;");
        return q.eof() ? std::string() : q.getStringField(0);
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return {};
    }
} catch (const std::exception& e) {
    TraceFailure("GetNotebookUuid", e);
    return {};
}

// `block` is written only after all checks have passed; on false the caller's values are
// unchanged.
bool ItemStore::LoadStateBlock(DbStateBlock& block) const try {
    auto db = Connect();
    if (!db)
        return false;
    try {
        CppSQLite3Query q = db->execQuery("SELECT blobState FROM vk_user WHERE id=1");
        // A database that has not saved its view state yet holds an empty text: nothing to load,
        // and nothing worth a line in the log.
        const std::string encoded = q.eof() ? std::string() : q.getStringField(0);
        if (encoded.empty())
            return false;
        CppSQLite3Binary bin;
        bin.setEncoded(encoded);
        uint32_t marker = 0;
        // A size other than the current struct's means another layout. The test also guarantees
        // that the four marker bytes and the full copy below stay inside the buffer.
        if (bin.getBinaryLength() != sizeof(DbStateBlock))
            return false;
        std::memcpy(&marker, bin.getBinary(), 4);
        if (marker != kFrameMagic)
            return false;
        std::memcpy(&block, bin.getBinary(), sizeof block);
        return true;
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return false;
    }
} catch (const std::exception& e) {
    TraceFailure("LoadStateBlock", e);
    return false;
}

bool ItemStore::SaveStateBlock(const DbStateBlock& block) try {
    auto db = ConnectForWrite();
    if (!db)
        return false;
    try {
        CppSQLite3Binary bin;
        bin.setBinary(reinterpret_cast<const unsigned char*>(&block), sizeof block);
        CppSQLite3Statement s = db->compileStatement("UPDATE vk_user SET blobState=? WHERE id=1;");
        s.bind(1, bin.getEncoded());
        // An UPDATE that matches no row is no SQL error, so the count of changed rows is what
        // shows that the state was stored.
        return s.execDML() > 0 || WriteFailed("the database has no user row");
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("SaveStateBlock", e);
    return false;
}

// Changes only the content key in memory; the user row is not written. If the derivation throws,
// the earlier key stays.
void ItemStore::ApplyServerKey(std::string_view serverKey) try {
    std::lock_guard lock(m_mutex);
    m_fields.contentKey =
        m_fields.material ? ContentKeyFromServerKey(serverKey, *m_fields.material, BuiltinDeployment().keySalt) : "";
} catch (const std::exception& e) {
    TraceFailure("ApplyServerKey", e);
}

// Derives the same key as ApplyServerKey but leaves the store's own content key alone.
std::string ItemStore::DeriveContentKey(std::string_view serverKey) const try {
    const Fields f = Snapshot();
    return f.material ? ContentKeyFromServerKey(serverKey, *f.material, BuiltinDeployment().keySalt) : "";
} catch (const std::exception& e) {
    TraceFailure("DeriveContentKey", e);
    return {};
}

// Replaces the earlier handler; an empty one turns the call off. A CreateDatabase that has already
// taken its copy still calls the old one.
void ItemStore::SetDatabaseOpenedHandler(DatabaseOpenedHandler handler) {
    std::lock_guard lock(m_mutex);
    m_onDatabaseOpened = std::move(handler);
}

// This and the getters below return copies, which do not follow later changes.
std::string ItemStore::Path() const {
    return Snapshot().path;
}
std::string ItemStore::DbKey() const {
    return Snapshot().dbKey;
}
std::string ItemStore::ContentKey() const {
    return Snapshot().contentKey;
}
bool ItemStore::IsOpen() const {
    return Snapshot().open;
}

} // namespace velkin
