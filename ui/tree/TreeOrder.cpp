/*
 * Keeps the sibling order of a tree as rows that each name their parent and the sibling before
 * them, so most edits rewrite a few neighbours instead of renumbering a list. `m_rows` owns the
 * entries, and `m_children` holds pointers into it, grouped by parent, which stay valid when the
 * map grows. A fill runs Load, reads OrderedRows and corrects rows through Place and
 * SetChildCount. User edits then relink the chain, and each changed row goes through Touch into
 * the dirty list. PendingSave copies what must be written, and Saved resets the marks afterwards.
 */
#include "ui/tree/TreeOrder.h"

#include <algorithm>
#include <numeric>
#include <type_traits>

namespace velkin {
namespace {

// An id field from a view; an empty view may have no data at all, which must not be copied.
UuidText Id(std::string_view uuid) {
    return uuid.empty() ? UuidText() : UuidText(uuid);
}

// Stops at the NUL like UuidTextEqual, so the sorting in OrderedRows and the map lookups agree on
// which ids are equal.
int Compare(const UuidText& a, const UuidText& b) {
    return std::strncmp(a.bytes, b.bytes, sizeof a.bytes);
}

} // namespace

// Works because `row` sits at offset 0 of Entry, so both share one address. The pointer must come
// from this map (Find, OrderedRows); a copied TreeRow has no entry around it.
TreeOrder::Entry* TreeOrder::EntryOf(const TreeRow* row) {
    static_assert(std::is_standard_layout_v<Entry> && offsetof(Entry, row) == 0);
    return reinterpret_cast<Entry*>(const_cast<TreeRow*>(row));
}

void TreeOrder::Clear() {
    m_rows.clear();
    m_dirty.clear();
    m_children.clear();
}

void TreeOrder::Load(const TreeRow* rows, size_t count) {
    Clear();
    m_rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // With duplicate ids the first row wins and later ones are dropped, so no entry is
        // attached twice. Loaded rows start clean.
        const auto [it, added] = m_rows.try_emplace(rows[i].uuid, Entry{rows[i], false});
        if (added)
            Attach(&it->second);
    }
}

const TreeRow* TreeOrder::Find(std::string_view uuid) const {
    return Find(Id(uuid));
}

const TreeRow* TreeOrder::Find(const UuidText& uuid) const {
    const auto it = m_rows.find(uuid);
    return it == m_rows.end() ? nullptr : &it->second.row;
}

bool TreeOrder::IsDirty(std::string_view uuid) const {
    const auto it = m_rows.find(Id(uuid));
    return it != m_rows.end() && it->second.dirty;
}

// The empty id stands for the top level, which has no row of its own; returning null lets callers
// such as AdjustCount skip it.
TreeOrder::Entry* TreeOrder::Get(std::string_view uuid) {
    if (uuid.empty())
        return nullptr;
    const auto it = m_rows.find(Id(uuid));
    return it == m_rows.end() ? nullptr : &it->second;
}

// The reference holds only until Attach or Detach changes this parent's list, so callers must not
// keep it across an edit.
const std::vector<TreeOrder::Entry*>& TreeOrder::Children(const UuidText& parent) const {
    static const std::vector<Entry*> none;
    const auto it = m_children.find(parent);
    return it == m_children.end() ? none : it->second;
}

bool TreeOrder::HasChildRows(const UuidText& parent) const {
    return !Children(parent).empty();
}

std::vector<UuidText> TreeOrder::ChildIds(std::string_view parent) const {
    std::vector<UuidText> ids;
    for (const Entry* e : Children(Id(parent)))
        ids.push_back(e->row.uuid);
    return ids;
}

// Follows the chain by repeatedly looking up who names the last row placed. Stored as A (no
// previous), C (after B), B (after A), the rows come out as A, B, C.
std::vector<const TreeRow*> TreeOrder::OrderedRows(const UuidText& parent) const {
    const std::vector<Entry*>& rows = Children(parent);
    const size_t n = rows.size();
    std::vector<const TreeRow*> ordered;
    ordered.reserve(n);
    // The rows sorted by the previous id they name, in stored order where they name the same.
    std::vector<uint32_t> byPrevious(n);
    std::iota(byPrevious.begin(), byPrevious.end(), 0u);
    std::stable_sort(byPrevious.begin(), byPrevious.end(), [&rows](uint32_t a, uint32_t b) {
        return Compare(rows[a]->row.previousUuid, rows[b]->row.previousUuid) < 0;
    });
    // Finds the rows naming `key` by binary search. equal_range calls the comparison with index
    // and key in either order, so the type of `x` tells which side is the index.
    auto naming = [&](const UuidText& key) {
        return std::equal_range(byPrevious.begin(), byPrevious.end(), key, [&rows](const auto& x, const auto& y) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, uint32_t>)
                return Compare(rows[x]->row.previousUuid, y) < 0;
            else
                return Compare(x, rows[y]->row.previousUuid) < 0;
        });
    };
    std::vector<bool> used(n, false);
    // Whether another row, not yet placed, names row `i` as its previous sibling.
    auto followed = [&](uint32_t i) {
        const auto [from, to] = naming(rows[i]->row.uuid);
        return std::any_of(from, to, [&](uint32_t j) { return !used[j] && j != i; });
    };
    // The empty key finds the first child. Each pass uses up one row, so the loop ends even if ids
    // form a ring: when A names B and B names A, nothing names the empty id and both are left to
    // the final loop.
    UuidText key;
    for (;;) {
        const auto [from, to] = naming(key);
        uint32_t pick = static_cast<uint32_t>(n);
        if (to - from == 1) {
            if (!used[*from])
                pick = *from; // the common case: one row names the key
        } else {
            for (auto it = from; it != to; ++it) {
                if (used[*it])
                    continue;
                if (pick == n)
                    pick = *it;
                // If X and Y both claim the first place and Z names Y, then Y is picked although X
                // is stored earlier. The result is Y, Z, X; taking X would have ended the chain at
                // once.
                if (followed(*it)) {
                    pick = *it;
                    break;
                }
            }
        }
        if (pick == n)
            break;
        used[pick] = true;
        ordered.push_back(&rows[pick]->row);
        key = rows[pick]->row.uuid;
    }
    for (size_t i = 0; i < n; ++i)
        if (!used[i])
            ordered.push_back(&rows[i]->row);
    return ordered;
}

// Finds the list through the row's current parent id, so it must run before that id is changed,
// and before the entry is erased.
void TreeOrder::Detach(Entry* e) {
    const auto it = m_children.find(e->row.parentUuid);
    if (it == m_children.end())
        return;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), e), v.end());
    if (v.empty())
        m_children.erase(it);
}

void TreeOrder::Attach(Entry* e) {
    m_children[e->row.parentUuid].push_back(e);
}

// Creates or relinks just this one row. An existing row keeps its child count and expanded flag;
// the siblings and the parent's count are left to the caller.
TreeOrder::Entry& TreeOrder::Add(std::string_view uuid, std::string_view parent, std::string_view previous) {
    const UuidText id = Id(uuid);
    auto it = m_rows.find(id);
    if (it != m_rows.end()) {
        Detach(&it->second);
    } else {
        it = m_rows.try_emplace(id).first;
        it->second.row.uuid = id;
    }
    Entry& e = it->second;
    e.row.parentUuid = Id(parent);
    e.row.previousUuid = Id(previous);
    Attach(&e);
    Touch(e);
    return e;
}

void TreeOrder::Place(const TreeRow* row, const UuidText& parent, const UuidText& previous) {
    Entry* e = EntryOf(row);
    // A row that is already right stays clean, so filling from a consistent order causes no
    // writes.
    if (Compare(e->row.parentUuid, parent) == 0 && Compare(e->row.previousUuid, previous) == 0)
        return;
    if (Compare(e->row.parentUuid, parent) != 0) {
        Detach(e);
        e->row.parentUuid = parent;
        Attach(e);
    }
    e->row.previousUuid = previous;
    Touch(*e);
}

void TreeOrder::Place(std::string_view uuid, std::string_view parent, std::string_view previous) {
    if (Entry* e = Get(uuid)) {
        Place(&e->row, Id(parent), Id(previous));
        return;
    }
    Entry& added = Add(uuid, parent, previous);
    added.row.nChildren = 0;
    added.row.bExpand = 0;
}

void TreeOrder::MarkDirty(std::string_view uuid) {
    if (Entry* e = Get(uuid))
        Touch(*e);
}

void TreeOrder::SetChildCount(const TreeRow* row, uint32_t count) {
    Entry* e = EntryOf(row);
    // A row with no children that is still marked expanded passes this test, so that its flag gets
    // cleared.
    if (e->row.nChildren == count && (count > 0 || e->row.bExpand == 0))
        return;
    e->row.nChildren = count;
    if (count == 0)
        e->row.bExpand = 0;
    Touch(*e);
}

// A row that names itself is skipped. An empty `uuid` gives null, because a first child names the
// empty id without following anything.
TreeOrder::Entry* TreeOrder::Follower(std::string_view uuid, std::string_view parent) {
    if (uuid.empty())
        return nullptr;
    for (Entry* e : Children(Id(parent)))
        if (e->row.previousUuid.view() == uuid && e->row.uuid.view() != uuid)
            return e;
    return nullptr;
}

TreeOrder::Entry* TreeOrder::FirstChild(std::string_view parent, std::string_view except) {
    for (Entry* e : Children(Id(parent)))
        if (e->row.previousUuid.empty() && e->row.uuid.view() != except)
            return e;
    return nullptr;
}

void TreeOrder::AdjustCount(std::string_view parent, int delta, bool expand) {
    Entry* p = Get(parent);
    if (!p)
        return;
    // Counted in 64 bits so that 0 with a delta of -1 stays 0 instead of wrapping to 4294967295.
    const int64_t count = std::max<int64_t>(0, int64_t{p->row.nChildren} + delta);
    p->row.nChildren = static_cast<uint32_t>(count);
    if (expand)
        p->row.bExpand = 1;
    Touch(*p);
}

void TreeOrder::InsertFirst(std::string_view uuid, std::string_view parent) {
    Entry* first = FirstChild(parent, uuid);
    Add(uuid, parent, {});
    // Adding a row may rehash the map but does not move its entries, so `first` is still valid
    // here.
    if (first) {
        first->row.previousUuid = Id(uuid);
        Touch(*first);
    }
    AdjustCount(parent, +1, true);
}

// With A followed by B, inserting N after A makes N name A and B name N. Without a usable
// `previous` the row goes first.
void TreeOrder::InsertAfter(std::string_view uuid, std::string_view parent, std::string_view previous) {
    if (previous.empty() || previous == uuid) {
        InsertFirst(uuid, parent);
        return;
    }
    Entry* next = Follower(previous, parent);
    Add(uuid, parent, previous);
    if (next && next->row.uuid.view() != uuid) {
        next->row.previousUuid = Id(uuid);
        Touch(*next);
    }
    AdjustCount(parent, +1, true);
}

void TreeOrder::Remove(std::string_view uuid) {
    const UuidText id = Id(uuid);
    // Recorded even when the item has no row here, since the save must still report it as trashed.
    if (std::find(m_trashed.begin(), m_trashed.end(), id) == m_trashed.end())
        m_trashed.push_back(id);
    const auto it = m_rows.find(id);
    if (it == m_rows.end())
        return;
    // Copied because the parent and previous ids are needed after the entry is erased.
    const TreeRow removed = it->second.row;
    Detach(&it->second);
    m_rows.erase(it);
    // Children of the trashed item go with it; rows naming it as parent keep that name.
    if (Entry* next = Follower(uuid, removed.parentUuid.view())) {
        // Removing N from A, N, B makes B name A. If the previous sibling has no row, B names none
        // and becomes a first child.
        next->row.previousUuid = Get(removed.previousUuid.view()) ? removed.previousUuid : UuidText();
        Touch(*next);
    }
    if (Entry* p = Get(removed.parentUuid.view())) {
        const auto count = static_cast<uint32_t>(Children(removed.parentUuid).size());
        if (p->row.nChildren != count) {
            p->row.nChildren = count;
            Touch(*p);
        }
    }
}

// Closes the gap at the old place before opening one at the new. Moving B behind C in A, B, C
// first makes C name A, then B name C, giving A, C, B.
void TreeOrder::Move(std::string_view uuid, std::string_view parent, std::string_view previous) {
    if (previous == uuid || parent == uuid)
        return;
    Entry* e = Get(uuid);
    if (!e) {
        InsertAfter(uuid, parent, previous);
        return;
    }
    if (e->row.parentUuid.view() == parent && e->row.previousUuid.view() == previous)
        return;
    const UuidText oldParent = e->row.parentUuid;
    const UuidText oldPrevious = e->row.previousUuid;
    // Unlink: the row that followed it takes its previous id.
    if (Entry* next = Follower(uuid, oldParent.view())) {
        next->row.previousUuid = oldPrevious;
        Touch(*next);
    }
    const bool sameParent = oldParent.view() == parent;
    if (!sameParent) {
        AdjustCount(oldParent.view(), -1, false);
        AdjustCount(parent, +1, true);
    }
    // Link: after `previous`, or first.
    e->row.previousUuid = UuidText(); // out of the chain while its new follower is looked up
    // The moved row now names no previous sibling and would pass for a first child, so FirstChild
    // is told to leave it out.
    Entry* follower = previous.empty() ? FirstChild(parent, uuid) : Follower(previous, parent);
    if (follower && follower != e) {
        follower->row.previousUuid = Id(uuid);
        Touch(*follower);
    }
    if (!sameParent) {
        Detach(e);
        e->row.parentUuid = Id(parent);
        Attach(e);
    }
    e->row.previousUuid = Id(previous);
    Touch(*e);
}

void TreeOrder::SetExpanded(std::string_view uuid, bool expanded) {
    Entry* e = Get(uuid);
    if (!e || (e->row.bExpand != 0) == expanded)
        return;
    e->row.bExpand = expanded ? 1 : 0;
    Touch(*e);
}

void TreeOrder::Touch(Entry& e) {
    // The flag keeps a row that is changed repeatedly from being listed again while it is still
    // dirty.
    if (!e.dirty)
        m_dirty.push_back(e.row.uuid);
    e.dirty = true;
}

// Changes nothing, so a failed write can be tried again with the same content. Ids of rows removed
// since they were touched are skipped.
std::optional<TreeSaveBuffer> TreeOrder::PendingSave() const {
    TreeSaveBuffer save;
    for (const UuidText& id : m_dirty) {
        const auto it = m_rows.find(id);
        if (it != m_rows.end() && it->second.dirty)
            save.rows.push_back(it->second.row);
    }
    save.trashed = m_trashed;
    if (save.rows.empty() && save.trashed.empty())
        return std::nullopt;
    return save;
}

// Clears every mark, including those set after PendingSave, so no edit may come between the two
// calls.
void TreeOrder::Saved() {
    for (const UuidText& id : m_dirty) {
        const auto it = m_rows.find(id);
        if (it != m_rows.end())
            it->second.dirty = false;
    }
    m_dirty.clear();
    m_trashed.clear();
}

} // namespace velkin
