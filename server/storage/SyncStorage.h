#pragma once

#include "sync/protocol/Messages.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::server {

// Every failure of a storage backend (a broken file, a lost database server). The caller ends
// the connection it serves; what the failing call was doing is not kept.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Account {
    int64_t id = 0;
    std::string email; // kept in lower case
    std::string passwordHash;
};

struct AccountSummary {
    std::string email;
    size_t notebooks = 0;
};

struct Notebook {
    std::string uuid;
    int64_t accountId = 0;
    std::string name;
    std::string serverKey; // the 22-character key clients derive the ContentKey from
};

using Deadline = std::chrono::steady_clock::time_point;

// One sync run on one notebook. While it exists no other run on that notebook reads or
// stores anything, so every run sees all rows stored before it and none stored after it has
// read. Destroying it without Store leaves the notebook as it was.
class NotebookRun {
public:
    virtual ~NotebookRun() = default;

    // The server time of the notebook's last stored run (0 for a new notebook).
    virtual uint32_t LastTime() = 0;

    // The rows stored after `since`: live items, tags and the tree positions and documents of
    // live items, and the identifiers of items and tags deleted after `since`.
    virtual sync::SyncBatch ChangesSince(uint32_t since) = 0;

    // Stores the uploaded rows and deletions in one transaction under a new server time,
    // above every earlier one of the notebook, and returns it. A run that stores nothing
    // returns LastTime() and writes nothing, unless the notebook is new: then the notebook is
    // made. Rows replace rows of the same identifier; deletions are kept as tombstones so
    // that other clients learn of them. Throws StorageError, having stored nothing.
    virtual uint32_t Store(const sync::SyncBatch& batch) = 0;
};

// Failed sign-ins counted in the storage, so that every server process on it sees the same
// counts and locks. Times are the storage's own clock.
class SharedLoginFailures {
public:
    virtual ~SharedLoginFailures() = default;
    virtual bool Locked(std::string_view key) = 0;
    // Counts a failure; failures further apart than `cooldown` do not add up, and the
    // `limit`th locks `key` for `cooldown`. A lock that has passed starts afresh.
    virtual void Failed(std::string_view key, unsigned limit, std::chrono::seconds cooldown) = 0;
    virtual void Clear(std::string_view key) = 0;
};

// Everything a storage holds, for copying it to another backend. Rows keep their server
// time and deletions their tombstones; accounts are linked by e-mail, not by a backend's ids.
struct StoredAccount {
    std::string email;
    std::string passwordHash;
    int64_t created = 0;
    bool operator==(const StoredAccount&) const = default;
};

struct StoredNotebook {
    std::string uuid;
    std::string accountEmail;
    std::string name;
    std::string serverKey;
    uint32_t lastTime = 0;
    int64_t created = 0;
    bool operator==(const StoredNotebook&) const = default;
};

// One notebook's rows, each kind sorted by identifier. A deleted item or tag is a tombstone:
// its identifier and time, its other fields empty.
struct StoredRows {
    template <class Record> struct Row {
        Record record;
        uint32_t time = 0;
        bool deleted = false;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row<sync::ItemRecord>> items;
    std::vector<Row<sync::DocRecord>> docs;
    std::vector<Row<sync::TreeRecord>> tree;
    std::vector<Row<sync::TagRecord>> tags;
    bool operator==(const StoredRows&) const = default;
};

// A copy written into a storage in one transaction: nothing of it is there before Commit.
class StorageCopy {
public:
    virtual ~StorageCopy() = default;
    virtual void Add(const StoredAccount& account) = 0;
    // The notebook's account must have been added.
    virtual void Add(const StoredNotebook& notebook, const StoredRows& rows) = 0;
    virtual void Commit() = 0;
};

// Where accounts, notebooks and their rows live. The server's protocol code sees only this
// interface; a backend is chosen by the storage setting. Every call may throw StorageError.
class SyncStorage {
public:
    virtual ~SyncStorage() = default;

    // Called once by a server before it serves: a backend whose runs are kept apart only
    // inside one process refuses a second server on the same data here.
    virtual bool PrepareToServe(std::string& error) = 0;

    virtual std::optional<Account> FindAccount(std::string_view email) = 0;
    // False when an account with this e-mail exists.
    virtual bool AddAccount(std::string_view email, std::string_view passwordHash) = 0;
    // False when there is no such account.
    virtual bool SetPasswordHash(std::string_view email, std::string_view passwordHash) = 0;
    // Removes the account with its notebooks and their rows; false when there is none.
    virtual bool RemoveAccount(std::string_view email) = 0;
    virtual std::vector<AccountSummary> ListAccounts() = 0;

    // The account's notebooks, oldest first.
    virtual std::vector<Notebook> Notebooks(int64_t accountId) = 0;
    virtual std::optional<Notebook> FindNotebook(std::string_view uuid) = 0;

    // Starts a run on `notebook`, waiting until `deadline` for a run already going on to end;
    // nothing when the wait ran out. With `create` the notebook does not exist yet: its Store
    // makes it, and a run that never stores leaves no trace of it.
    virtual std::unique_ptr<NotebookRun> BeginRun(const Notebook& notebook, bool create, Deadline deadline) = 0;

    // Creates the schema, or brings an older one up to this program's; safe while servers
    // run and when several processes migrate at once. False with the reason in `error`.
    virtual bool Migrate(std::string& error) = 0;
    // Whether the schema is this program's (a backend whose schema comes only from Migrate
    // says so here).
    virtual bool SchemaReady(std::string& error) = 0;

    // The failed sign-in counts every process on this storage shares; nothing when one
    // process serves the storage and counts them itself.
    virtual SharedLoginFailures* LoginFailures() { return nullptr; }

    // For copying: every account by e-mail, every notebook by identifier, one notebook's rows.
    virtual std::vector<StoredAccount> AllAccounts() = 0;
    virtual std::vector<StoredNotebook> AllNotebooks() = 0;
    virtual StoredRows NotebookRows(std::string_view uuid) = 0;
    // Starts writing a copy; nothing, with the reason in `error`, when this storage holds an
    // account already.
    virtual std::unique_ptr<StorageCopy> BeginCopy(std::string& error) = 0;
};

struct StorageOptions {
    // Connections a backend with a database server keeps at most; a run holds one while it
    // goes on.
    size_t connections = 16;
    // How long a call waits for a free connection before it fails.
    std::chrono::seconds connectionWait{60};
};

// The storage named by a setting: "sqlite:PATH" (a relative path counts from `baseDir`) or a
// PostgreSQL connection URI, "postgresql://…" or "postgres://…". Nothing, with the reason in
// `error`, when the setting names no backend or it cannot open.
std::unique_ptr<SyncStorage> OpenStorage(std::string_view setting, const std::string& baseDir, std::string& error,
                                         const StorageOptions& options = {});

// Copies every account, notebook, row and tombstone of `from` into `to`, which must hold no
// account, in one transaction of `to`. False with the reason in `error`; `progress` hears of
// each notebook copied.
bool CopyStorage(SyncStorage& from, SyncStorage& to, std::string& error,
                 const std::function<void(const StoredNotebook&, const StoredRows&)>& progress = {});

} // namespace velkin::server
