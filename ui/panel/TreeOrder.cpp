/*
 * Keeps a tree of rows in memory in which sibling order is a linked chain: a row names its parent
 * and the sibling before it. m_rows holds the rows by id, m_children lists the ids under a parent
 * in the order they were attached, and OrderedChildren follows the chain to work out the order to
 * show. Insert, move and remove relink the neighbouring rows, correct the parent's child count and
 * mark what changed through Touch. PendingSave collects the marked rows and the trashed ids
 * without clearing them, so Saved has to follow once they are stored.
 */
#include "ui/panel/TreeOrder.h"

#include <algorithm>

namespace velkin {
namespace {

// ChildIds returns this by reference for a parent without a list, so it has to outlive the call.
const std::vector<UuidText> kNoChildren;

// An id field from a view; an empty view may have no data at all, which must not be copied.
UuidText Id(std::string_view uuid) {
    return uuid.empty() ? UuidText() : UuidText(uuid);
}

} // namespace

void TreeOrder::Clear() {
    m_rows.clear();
    m_dirty.clear();
    m_children.clear();
}

// Loaded rows start out clean. When an id occurs twice the first row wins, and the later one is
// kept out of m_children too. Parents may come after their children, because the lists are keyed
// by parent id and need no parent row.
void TreeOrder::Load(const TreeRow* rows, size_t count) {
    Clear();
    m_rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto [it, added] = m_rows.try_emplace(rows[i].uuid, Entry{rows[i], false});
        if (added)
            m_children[rows[i].parentUuid].push_back(rows[i].uuid);
    }
}

const TreeRow* TreeOrder::Find(std::string_view uuid) const {
    const auto it = m_rows.find(Id(uuid));
    return it == m_rows.end() ? nullptr : &it->second.row;
}

bool TreeOrder::IsDirty(std::string_view uuid) const {
    const auto it = m_rows.find(Id(uuid));
    return it != m_rows.end() && it->second.dirty;
}

// Gives the entry for changing, or null for an empty or unknown id. A caller such as AdjustCount
// can therefore pass an empty parent id and no row changes.
TreeOrder::Entry* TreeOrder::Get(std::string_view uuid) {
    if (uuid.empty())
        return nullptr;
    const auto it = m_rows.find(Id(uuid));
    return it == m_rows.end() ? nullptr : &it->second;
}

// The reference points into m_children, so it must not be held across Attach or Detach. The ids
// come in attachment order, which is not the display order.
const std::vector<UuidText>& TreeOrder::ChildIds(std::string_view parent) const {
    const auto it = m_children.find(Id(parent));
    return it == m_children.end() ? kNoChildren : it->second;
}

// Starts with the rows that name no previous sibling and then looks for the row naming the one
// just placed. Take A and B with no previous and C after B: A has no follower but B has, so B is
// picked, then C, and A is appended at the end, giving B, C, A.
std::vector<UuidText> TreeOrder::OrderedChildren(std::string_view parent) const {
    const std::vector<UuidText>& ids = ChildIds(parent);
    std::vector<UuidText> ordered;
    ordered.reserve(ids.size());
    // previous id -> positions (stored order) of the rows that name it
    std::unordered_map<std::string_view, std::vector<size_t>> byPrevious;
    byPrevious.reserve(ids.size());
    std::vector<const TreeRow*> rows(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        // A listed id without a row makes at() throw, so m_children and m_rows have to agree. The
        // pointers and the views used as keys refer to the stored rows.
        rows[i] = &m_rows.at(ids[i]).row;
        byPrevious[rows[i]->previousUuid.view()].push_back(i);
    }
    std::vector<bool> used(ids.size(), false);
    // Tells whether an unplaced sibling names row i as its previous one, meaning the chain can go
    // on after it.
    auto followed = [&](size_t i) {
        const auto it = byPrevious.find(rows[i]->uuid.view());
        return it != byPrevious.end() &&
               std::any_of(it->second.begin(), it->second.end(), [&](size_t j) { return !used[j] && j != i; });
    };
    std::string_view key;
    for (;;) {
        const auto it = byPrevious.find(key);
        if (it == byPrevious.end())
            break;
        size_t pick = ids.size();
        for (size_t i : it->second) {
            if (used[i])
                continue;
            // The first free candidate is the fallback; a later one with a follower replaces it.
            if (pick == ids.size())
                pick = i;
            if (followed(i)) {
                pick = i;
                break;
            }
        }
        if (pick == ids.size())
            break;
        // Each pass uses up one row, so the walk ends even if the ids form a loop.
        used[pick] = true;
        ordered.push_back(ids[pick]);
        key = rows[pick]->uuid.view();
    }
    // Rows the chain did not reach, such as those naming a missing sibling, follow in stored
    // order, so no child is lost from the result.
    for (size_t i = 0; i < ids.size(); ++i)
        if (!used[i])
            ordered.push_back(ids[i]);
    return ordered;
}

void TreeOrder::Detach(const UuidText& uuid, const UuidText& parent) {
    const auto it = m_children.find(parent);
    if (it == m_children.end())
        return;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), uuid), v.end());
    if (v.empty())
        m_children.erase(it);
}

void TreeOrder::Attach(const UuidText& uuid, const UuidText& parent) {
    m_children[parent].push_back(uuid);
}

// Writes the row's own links and nothing else: neighbours and child counts are left to the
// callers. An existing row keeps its other fields and goes to the end of the new parent's list; it
// must be detached first, while its old parent id is still known.
TreeOrder::Entry& TreeOrder::Add(std::string_view uuid, std::string_view parent, std::string_view previous) {
    const UuidText id = Id(uuid);
    auto it = m_rows.find(id);
    if (it != m_rows.end()) {
        Detach(id, it->second.row.parentUuid);
    } else {
        it = m_rows.try_emplace(id).first;
        it->second.row.uuid = id;
    }
    Entry& e = it->second;
    e.row.parentUuid = Id(parent);
    e.row.previousUuid = Id(previous);
    Attach(id, e.row.parentUuid);
    Touch(e);
    return e;
}

// Sets the links exactly as given, without relinking siblings or adjusting counts, unlike Move. A
// row that already has these links is not marked as changed, and a new one starts collapsed with
// no children.
void TreeOrder::Place(std::string_view uuid, std::string_view parent, std::string_view previous) {
    Entry* e = Get(uuid);
    if (e && e->row.parentUuid.view() == parent && e->row.previousUuid.view() == previous)
        return;
    if (!e) {
        Entry& added = Add(uuid, parent, previous);
        added.row.nChildren = 0;
        added.row.bExpand = 0;
        return;
    }
    if (e->row.parentUuid.view() != parent) {
        Detach(e->row.uuid, e->row.parentUuid);
        e->row.parentUuid = Id(parent);
        Attach(e->row.uuid, e->row.parentUuid);
    }
    e->row.previousUuid = Id(previous);
    Touch(*e);
}

void TreeOrder::MarkDirty(std::string_view uuid) {
    if (Entry* e = Get(uuid))
        Touch(*e);
}

void TreeOrder::SetChildCount(std::string_view uuid, uint32_t count) {
    Entry* e = Get(uuid);
    // A count of 0 that is already stored still goes on if the row is marked expanded, so that the
    // flag gets cleared.
    if (!e || (e->row.nChildren == count && (count > 0 || e->row.bExpand == 0)))
        return;
    e->row.nChildren = count;
    if (count == 0)
        e->row.bExpand = 0;
    Touch(*e);
}

// Finds the first child of the parent that names uuid as its previous sibling. An empty id gives
// null, since rows without a previous one are the business of FirstChild.
TreeOrder::Entry* TreeOrder::Follower(std::string_view uuid, std::string_view parent) {
    if (uuid.empty())
        return nullptr;
    for (const UuidText& id : ChildIds(parent)) {
        Entry& e = m_rows.at(id);
        if (e.row.previousUuid.view() == uuid && id.view() != uuid)
            return &e;
    }
    return nullptr;
}

// The row in `except` is passed over, so that a row being placed is not taken for its own
// neighbour.
TreeOrder::Entry* TreeOrder::FirstChild(std::string_view parent, std::string_view except) {
    for (const UuidText& id : ChildIds(parent)) {
        Entry& e = m_rows.at(id);
        if (e.row.previousUuid.empty() && id.view() != except)
            return &e;
    }
    return nullptr;
}

void TreeOrder::AdjustCount(std::string_view parent, int delta, bool expand) {
    Entry* p = Get(parent);
    if (!p)
        return;
    // Worked out in 64 bits and held at zero: a count of 0 with a delta of -1 stays 0 instead of
    // wrapping round to a huge unsigned number.
    const int64_t count = std::max<int64_t>(0, int64_t{p->row.nChildren} + delta);
    p->row.nChildren = static_cast<uint32_t>(count);
    if (expand)
        p->row.bExpand = 1;
    Touch(*p);
}

void TreeOrder::InsertFirst(std::string_view uuid, std::string_view parent) {
    Entry* first = FirstChild(parent, uuid);
    Add(uuid, parent, {});
    if (first) {
        first->row.previousUuid = Id(uuid);
        Touch(*first);
    }
    AdjustCount(parent, +1, true);
}

void TreeOrder::InsertAfter(std::string_view uuid, std::string_view parent, std::string_view previous) {
    if (previous.empty() || previous == uuid) {
        InsertFirst(uuid, parent);
        return;
    }
    // Looked up before Add, while the chain still shows the old neighbours. With B after A,
    // inserting X after A gives X the previous id A and B the previous id X. The pointer is used
    // after Add, so m_rows must keep its entries in place when it grows.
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
    // The id is noted even when no row is known for it, and once at most.
    if (std::find(m_trashed.begin(), m_trashed.end(), id) == m_trashed.end())
        m_trashed.push_back(id);
    const auto it = m_rows.find(id);
    if (it == m_rows.end())
        return;
    // A copy, because the parent and previous ids are still needed after the entry is erased.
    const TreeRow removed = it->second.row;
    Detach(id, removed.parentUuid);
    m_rows.erase(it);
    // Children of the trashed item go with it; rows naming it as parent keep that name.
    if (Entry* next = Follower(uuid, removed.parentUuid.view())) {
        // With A, B, C in a chain, removing B makes C follow A. If the row B named is not there, C
        // gets an empty previous id and becomes a first child.
        next->row.previousUuid = Get(removed.previousUuid.view()) ? removed.previousUuid : UuidText();
        Touch(*next);
    }
    if (Entry* p = Get(removed.parentUuid.view())) {
        // Counted from the list, which Detach has already shortened, rather than by taking one off
        // the stored number.
        const auto count = static_cast<uint32_t>(ChildIds(removed.parentUuid.view()).size());
        if (p->row.nChildren != count) {
            p->row.nChildren = count;
            Touch(*p);
        }
    }
}

// Takes the row out of its old chain, then links it into the new one. In A, B, C, moving B after C
// first makes C follow A and then B follow C, giving A, C, B. A row cannot be its own parent or
// previous sibling, and an unknown id is inserted instead.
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
        // A move under the same parent leaves the count alone; otherwise the new parent is also
        // expanded.
        AdjustCount(oldParent.view(), -1, false);
        AdjustCount(parent, +1, true);
    }
    // Link: after `previous`, or first.
    e = Get(uuid);
    e->row.previousUuid = UuidText(); // out of the chain while its new follower is looked up
    // Searched before the row joins the new parent's list, so this finds the sibling that must now
    // come after it.
    Entry* follower = previous.empty() ? FirstChild(parent, uuid) : Follower(previous, parent);
    if (follower && follower->row.uuid.view() != uuid) {
        follower->row.previousUuid = Id(uuid);
        Touch(*follower);
    }
    e = Get(uuid);
    if (!sameParent) {
        Detach(e->row.uuid, e->row.parentUuid);
        e->row.parentUuid = Id(parent);
        Attach(e->row.uuid, e->row.parentUuid);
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

// Changes to an entry that is already dirty add no second id to m_dirty. Code that edits a row
// must call this, or PendingSave will not pick the row up.
void TreeOrder::Touch(Entry& e) {
    if (!e.dirty)
        m_dirty.push_back(e.row.uuid);
    e.dirty = true;
}

// Leaves the marks alone, so a save that fails can be tried again. Ids whose row has since been
// removed are skipped, and with nothing to store the result is nullopt.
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

// Call this before making further changes, because it clears the marks of whatever is dirty at
// that moment, not just of the rows handed out by PendingSave.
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
