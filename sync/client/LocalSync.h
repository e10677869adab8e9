#pragma once

#include "sync/protocol/Messages.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace velkin {
class CppSQLite3DB;
class CppSQLite3Statement;
} // namespace velkin

namespace velkin::sync {

// What a run reads of the local database before it signs in: the rows to upload in their
// stored forms and the database's binding. Functions here that take a connection throw
// CppSQLite3Exception.
struct LocalData {
    SyncBatch upload;
    std::set<std::string> protectedItems; // items whose contents are under an item password
    std::string keyFromServer;
    std::string notebookUuid;
    uint32_t version = 0;
    uint32_t lastSyncTime = 0;
};

// Reads the unsynchronised rows and the vk_user values in one read transaction.
void ReadLocalData(CppSQLite3DB& db, LocalData& data);

// The rows of an unbound database as they read under `contentKey`: titles, addresses, tag
// lists, password tips and tag titles scrambled, the contents of unprotected items enciphered.
void EncodeForKey(LocalData& data, const std::string& contentKey, bool joinsNotebook);

// Takes out of the upload what the server's update replaces or deletes: the server's rows win
// (an item both sides changed lives on locally as a conflict copy, never uploaded).
void DropWhatServerSends(SyncBatch& upload, const ServerUpdateRead& update);

// The local half of a run, inside the run's one transaction, after the server acknowledged
// the upload. Decisions are made on the rows as they are now, not as they were read: a row the
// user changed while the run was on the network is neither overwritten unseen nor marked
// synchronised.
class LocalApply {
public:
    LocalApply(CppSQLite3DB& db, uint32_t now);
    ~LocalApply();

    // Stores the binding and re-encodes every row of the (until now plain) database under
    // `contentKey`. Pending deletions are dropped for a new notebook, which never had those
    // rows; one that exists may have them, from a binding run that never committed here.
    void BindServerKey(const std::string& contentKey, const std::string& serverKey, const std::string& notebookUuid,
                       const std::string& notebookName, bool joinsNotebook);

    // Applies the blocks in the order read (deletions first); returns the records applied.
    uint32_t ApplyServerUpdate(const ServerUpdateRead& update);

    // Marks synchronised what the server accepted, where the row is still what was uploaded,
    // and forgets acknowledged deletions.
    void ApplyAcknowledgement(const Acknowledgement& ack, const SyncBatch& uploaded);

    void StoreSyncTime(uint32_t serverTime);

    size_t ConflictCopies() const { return m_conflicts.size(); }

private:
    uint32_t ApplyItems(const std::vector<ItemRecord>& items, uint32_t serverTime);
    uint32_t ApplyDocs(const std::vector<DocRecord>& docs, uint32_t serverTime);
    uint32_t ApplyTree(const std::vector<TreeRecord>& tree);
    uint32_t ApplyTags(const std::vector<TagRecord>& tags);
    uint32_t ApplyDeletedItems(const std::vector<std::string>& ids);
    uint32_t ApplyDeletedTags(const std::vector<std::string>& ids);
    void MakeConflictCopy(const std::string& uuid, uint32_t serverTime);
    bool ItemExists(const std::string& uuid);

    CppSQLite3DB& m_db;
    uint32_t m_now;
    std::set<std::string> m_conflicts;
    std::unique_ptr<CppSQLite3Statement> m_exists;
};

} // namespace velkin::sync
