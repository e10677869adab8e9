#pragma once

#include "sync/protocol/Messages.h"

#include <chrono>
#include <cstdint>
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
};

// The storage named by a setting: "sqlite:PATH" (a relative path counts from `baseDir`).
// Nothing, with the reason in `error`, when the setting names no backend or it cannot open.
std::unique_ptr<SyncStorage> OpenStorage(std::string_view setting, const std::string& baseDir, std::string& error);

} // namespace velkin::server
