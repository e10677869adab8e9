#pragma once

#include "store/records/TreeRow.h"
#include "store/records/TreeSaveBuffer.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkin {

// Hashing and comparing ids in their fixed fields, up to the NUL, without measuring them first.
struct UuidTextHash {
    size_t operator()(const UuidText& u) const noexcept {
        uint64_t h = 14695981039346656037ull;
        for (size_t i = 0; i < sizeof u.bytes && u.bytes[i]; ++i)
            h = (h ^ static_cast<unsigned char>(u.bytes[i])) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};
struct UuidTextEqual {
    bool operator()(const UuidText& a, const UuidText& b) const noexcept {
        return std::strncmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
    }
};

// The tree-order map of one item tree: the TreeRow of every item placed in the order (keyed by
// id), each with a dirty flag, and the ids moved into the trash since the last write. Siblings
// form a chain through their previous-sibling ids. Every change marks the rows it touches dirty;
// PendingSave collects them for ItemStore::SaveTree.
class TreeOrder {
public:
    // Forgets the rows; ids moved into the trash stay until a write takes them.
    void Clear();
    // Takes the stored rows as they are; the fill corrects them while it places the nodes.
    void Load(const TreeRow* rows, size_t count);

    bool Empty() const { return m_rows.empty(); }
    size_t Size() const { return m_rows.size(); }
    const TreeRow* Find(std::string_view uuid) const;
    const TreeRow* Find(const UuidText& uuid) const;
    bool IsDirty(std::string_view uuid) const;

    // The rows under `parent` in sibling order: the chain from the first child, then the rows the
    // chain did not reach, in their stored order. Where several rows name the same previous
    // sibling, one that is itself followed continues the chain. The rows stay valid until they
    // are removed.
    std::vector<const TreeRow*> OrderedRows(const UuidText& parent) const;
    bool HasChildRows(const UuidText& parent) const;
    // The ids of the rows under `parent`, in no particular order.
    std::vector<UuidText> ChildIds(std::string_view parent) const;

    // ---- Corrections made while filling ----
    // Gives a row of this map (from OrderedRows or Find) this parent and previous sibling.
    void Place(const TreeRow* row, const UuidText& parent, const UuidText& previous);
    // The same by id; a new row when there is none.
    void Place(std::string_view uuid, std::string_view parent, std::string_view previous);
    // The row is written with the next save, changed or not.
    void MarkDirty(std::string_view uuid);
    // Stores a child count; a count of 0 also clears the expanded flag.
    void SetChildCount(const TreeRow* row, uint32_t count);

    // ---- Changes made by the user ----
    // A new row first under `parent` (the former first child follows it).
    void InsertFirst(std::string_view uuid, std::string_view parent);
    // A new row under `parent` right after `previous` (whatever followed `previous` follows it).
    void InsertAfter(std::string_view uuid, std::string_view parent, std::string_view previous);
    // The item leaves the order for the trash: its row goes, its follower takes its previous id,
    // its parent's children are counted again.
    void Remove(std::string_view uuid);
    // The item goes under `parent` after `previous` (empty: first); an item without a row gets one.
    void Move(std::string_view uuid, std::string_view parent, std::string_view previous);
    void SetExpanded(std::string_view uuid, bool expanded);

    // The dirty rows and the trashed ids; nothing when there is nothing to write.
    std::optional<TreeSaveBuffer> PendingSave() const;
    // After a successful write: nothing is dirty, the trashed list is empty.
    void Saved();

private:
    struct Entry {
        TreeRow row; // first: a row handed out leads back to its entry
        bool dirty = false;
    };
    static Entry* EntryOf(const TreeRow* row);

    Entry* Get(std::string_view uuid);
    Entry& Add(std::string_view uuid, std::string_view parent, std::string_view previous);
    void Touch(Entry& e);
    // The sibling whose previous id is `uuid`, or null.
    Entry* Follower(std::string_view uuid, std::string_view parent);
    Entry* FirstChild(std::string_view parent, std::string_view except);
    void AdjustCount(std::string_view parent, int delta, bool expand);
    void Detach(Entry* e);
    void Attach(Entry* e);
    const std::vector<Entry*>& Children(const UuidText& parent) const;

    std::unordered_map<UuidText, Entry, UuidTextHash, UuidTextEqual> m_rows;
    // parent -> its rows, in stored order
    std::unordered_map<UuidText, std::vector<Entry*>, UuidTextHash, UuidTextEqual> m_children;
    std::vector<UuidText> m_dirty; // rows touched since the last write, each once
    std::vector<UuidText> m_trashed;
};

} // namespace velkin
