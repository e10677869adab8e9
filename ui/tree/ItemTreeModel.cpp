/*
 * Keeps the tree as an array of nodes addressed by id, each holding its parent's id, its own row
 * and its children's ids. Parent -1 means top level, with the order in m_top; parent -2 marks a
 * free slot that a later node may reuse. A model index carries the id, so lookups go straight to
 * the node. The stored row must equal the position in the parent's list, so changes to a list
 * renumber it. A full fill runs BeginBuild, Append, perhaps RotateTopLevel, then EndBuild; Insert,
 * Remove, moveRows and AppendTop announce their own changes.
 */
#include "ui/tree/ItemTreeModel.h"

#include "ui/tree/ItemIcons.h"

#include <algorithm>

namespace velkin {

ItemTreeModel::ItemTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// Opens a model reset that stays open until EndBuild, so the two must be paired. Views returned by
// Keep must not be used past this point, as their texts are dropped here.
void ItemTreeModel::BeginBuild() {
    beginResetModel();
    m_nodes.clear();
    m_top.clear();
    m_free.clear();
    m_kept.clear();
    m_live = 0;
}

// Sends no signals itself, so it belongs between BeginBuild and EndBuild or inside announced row
// insertion, as in AppendTop.
int32_t ItemTreeModel::Append(int32_t parent, const ItemNode& node) {
    // Must come before the references below are taken, since it can grow m_nodes and leave them
    // dangling.
    const int32_t id = NewNode(node);
    ItemNode& n = m_nodes[size_t(id)];
    n.parent = parent;
    std::vector<int32_t>& siblings = ChildList(parent);
    n.row = static_cast<int32_t>(siblings.size());
    siblings.push_back(id);
    return id;
}

// Sends the first `first` top-level nodes to the end: A B C D with 2 becomes C D A B. It emits
// nothing, so it is for use during a build.
void ItemTreeModel::RotateTopLevel(size_t first) {
    if (first >= m_top.size())
        return;
    std::rotate(m_top.begin(), m_top.begin() + static_cast<std::ptrdiff_t>(first), m_top.end());
    Renumber(-1, 0);
}

void ItemTreeModel::EndBuild() {
    endResetModel();
}

void ItemTreeModel::Clear() {
    BeginBuild();
    EndBuild();
}

// Kept texts are not released one by one; BeginBuild drops them together.
std::string_view ItemTreeModel::Keep(std::string text) {
    m_kept.push_back(std::move(text));
    return m_kept.back();
}

// Reuses the slot freed last, or else grows the array; ids of other nodes do not change. Parent
// and row are left for the caller to set.
int32_t ItemTreeModel::NewNode(const ItemNode& node) {
    int32_t id;
    if (!m_free.empty()) {
        id = m_free.back();
        m_free.pop_back();
        m_nodes[size_t(id)] = node;
    } else {
        id = static_cast<int32_t>(m_nodes.size());
        m_nodes.push_back(node);
    }
    // The copied node may carry child ids that do not belong to this slot.
    m_nodes[size_t(id)].children.clear();
    ++m_live;
    return id;
}

// Releases a node with everything under it. The caller takes the id out of its parent's list,
// which is not touched here.
void ItemTreeModel::Free(int32_t id) {
    // Without recursion: a damaged order may nest items very deep.
    std::vector<int32_t> pending{id};
    while (!pending.empty()) {
        const int32_t next = pending.back();
        pending.pop_back();
        ItemNode& n = m_nodes[size_t(next)];
        // The children are queued before the reset below wipes their list.
        pending.insert(pending.end(), n.children.begin(), n.children.end());
        n = ItemNode();
        n.parent = -2; // marks a free slot
        m_free.push_back(next);
        --m_live;
    }
}

void ItemTreeModel::Renumber(int32_t parent, size_t from) {
    const std::vector<int32_t>& list = ChildList(parent);
    for (size_t i = from; i < list.size(); ++i)
        m_nodes[size_t(list[i])].row = static_cast<int32_t>(i);
}

void ItemTreeModel::AppendTop(const std::vector<ItemNode>& nodes) {
    if (nodes.empty())
        return;
    const int first = static_cast<int>(m_top.size());
    // Qt wants the last row inclusive: 5 present and 3 new nodes give rows 5 to 7.
    beginInsertRows({}, first, first + static_cast<int>(nodes.size()) - 1);
    m_nodes.reserve(m_nodes.size() + nodes.size());
    for (const ItemNode& node : nodes)
        Append(-1, node);
    endInsertRows();
}

QModelIndex ItemTreeModel::Insert(const QModelIndex& parent, int row, const ItemNode& node) {
    const int32_t parentId = parent.isValid() ? IdOf(parent) : -1;
    std::vector<int32_t>& list = ChildList(parentId);
    // With 4 children, -1 becomes 0 and 9 becomes 4, which appends.
    row = std::clamp(row, 0, static_cast<int>(list.size()));
    beginInsertRows(parent, row, row);
    const int32_t id = NewNode(node);
    m_nodes[size_t(id)].parent = parentId;
    std::vector<int32_t>& siblings = ChildList(parentId); // NewNode may have moved the array
    siblings.insert(siblings.begin() + row, id);
    // Starting at `row` gives the new node its own row as well as shifting those after it.
    Renumber(parentId, size_t(row));
    endInsertRows();
    return createIndex(row, 0, quintptr(id));
}

void ItemTreeModel::Remove(const QModelIndex& index) {
    if (!index.isValid())
        return;
    const int32_t id = IdOf(index);
    // Parent and row are copied out because Free resets the node.
    const int32_t parentId = m_nodes[size_t(id)].parent;
    const int row = m_nodes[size_t(id)].row;
    beginRemoveRows(index.parent(), row, row);
    std::vector<int32_t>& siblings = ChildList(parentId);
    siblings.erase(siblings.begin() + row);
    Renumber(parentId, size_t(row));
    Free(id);
    endRemoveRows();
}

bool ItemTreeModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                             const QModelIndex& destinationParent, int destinationChild) {
    const int32_t from = sourceParent.isValid() ? IdOf(sourceParent) : -1;
    const int32_t to = destinationParent.isValid() ? IdOf(destinationParent) : -1;
    const int sourceSize = static_cast<int>(ChildList(from).size());
    // destinationChild may equal the list size, which means after the last child.
    if (count < 1 || sourceRow < 0 || sourceRow + count > sourceSize || destinationChild < 0 ||
        destinationChild > static_cast<int>(ChildList(to).size()))
        return false;
    // Qt refuses a move into the moved rows themselves or onto their own place.
    if (!beginMoveRows(sourceParent, sourceRow, sourceRow + count - 1, destinationParent, destinationChild))
        return false;
    std::vector<int32_t>& source = ChildList(from);
    const std::vector<int32_t> moved(source.begin() + sourceRow, source.begin() + sourceRow + count);
    source.erase(source.begin() + sourceRow, source.begin() + sourceRow + count);
    // destinationChild counts rows before the removal. Moving row 1 of A B C D to 3 leaves A C D,
    // so the target drops to 2 and the result is A C B D.
    int at = destinationChild;
    if (from == to && destinationChild > sourceRow)
        at -= count;
    std::vector<int32_t>& destination = ChildList(to);
    destination.insert(destination.begin() + at, moved.begin(), moved.end());
    for (int32_t id : moved)
        m_nodes[size_t(id)].parent = to;
    // Within one list, rows change from the lower of the old and new places onward, whichever way
    // the move went.
    Renumber(from, size_t(from == to ? std::min(sourceRow, at) : sourceRow));
    if (from != to)
        Renumber(to, size_t(at));
    endMoveRows();
    return true;
}

// Without a list of roles, views take label, picture and tooltip all as changed.
void ItemTreeModel::Changed(const QModelIndex& index) {
    if (index.isValid())
        emit dataChanged(index, index);
}

int32_t ItemTreeModel::IdOf(const QModelIndex& index) const {
    return static_cast<int32_t>(index.internalId());
}

// An id held past its node's removal gives an invalid index, or a different node once the slot is
// reused.
QModelIndex ItemTreeModel::IndexOf(int32_t id) const {
    if (id < 0 || size_t(id) >= m_nodes.size() || m_nodes[size_t(id)].parent == -2)
        return {};
    return createIndex(m_nodes[size_t(id)].row, 0, quintptr(id));
}

// Scans the slots one after another, so the cost grows with the array. An empty uuid finds
// nothing.
QModelIndex ItemTreeModel::Find(std::string_view uuid) const {
    if (uuid.empty())
        return {};
    for (size_t id = 0; id < m_nodes.size(); ++id) {
        const ItemNode& n = m_nodes[id];
        if (n.parent != -2 && !n.trashNode && n.uuid.view() == uuid)
            return createIndex(n.row, 0, quintptr(id));
    }
    return {};
}

QModelIndex ItemTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    const std::vector<int32_t>& list = ChildList(parent.isValid() ? IdOf(parent) : -1);
    if (row >= static_cast<int>(list.size()))
        return {};
    return createIndex(row, 0, quintptr(list[size_t(row)]));
}

QModelIndex ItemTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const int32_t p = m_nodes[size_t(IdOf(child))].parent;
    // Top-level nodes report the invalid index, which is Qt's root.
    if (p < 0)
        return {};
    // The row here is the parent's own place among its siblings, not the child's.
    return createIndex(m_nodes[size_t(p)].row, 0, quintptr(p));
}

int ItemTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 carries children, as Qt's models do by convention.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(ChildList(parent.isValid() ? IdOf(parent) : -1).size());
}

int ItemTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool ItemTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant ItemTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const ItemNode& n = Node(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        if (n.trashNode)
            return m_texts.trashLabel;
        // Without a label function the bare title is shown; the picture functions below are
        // optional in the same way.
        QString label = m_texts.label ? m_texts.label(n) : QString::fromUtf8(n.title.data(), qsizetype(n.title.size()));
        if (n.localCopy)
            label += QStringLiteral(" [%1]").arg(m_texts.localCopy);
        return label;
    }
    // The editor gets the title alone, so shortcut names and the copy mark never end up in the
    // edited text.
    case Qt::EditRole:
        return QString::fromUtf8(n.title.data(), qsizetype(n.title.size()));
    case Qt::DecorationRole:
        if (n.trashNode)
            return ItemIcon(picture::kTrash, 0);
        return ItemIcon(m_texts.image ? m_texts.image(n) : picture::kNote, m_texts.overlay ? m_texts.overlay(n) : 0);
    case Qt::ToolTipRole:
        if (n.url.empty())
            return {};
        return QString::fromUtf8(n.url.data(), qsizetype(n.url.size()));
    default:
        return {};
    }
}

Qt::ItemFlags ItemTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid node can be selected, the Trash node included; only editing depends on the item.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const ItemNode& n = Node(index);
    // The Trash node, trashed and encrypted items keep their labels.
    if (!n.trashNode && n.state != 2 && !n.isProtected)
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace velkin
