#pragma once

#include "store/records/FixedText.h"

#include <QAbstractItemModel>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// One node of the item tree: the item's fields the view reads and writes, or the Trash node.
// Titles and addresses point into the view block or into the model's own texts.
struct ItemNode {
    UuidText uuid;
    uint8_t state = 0; // 0 normal, 1 hot, 2 in the trash
    uint8_t isProtected = 0;
    uint8_t conflict = 0; // 1 has a conflict copy, 2 is one
    uint8_t browser = 0;
    uint8_t openKey = 0;
    uint8_t pasteKey = 0;
    uint8_t hasChildren = 0;
    bool trashNode = false;
    bool localCopy = false; // a conflict copy in a flat view: its label says so
    std::string_view title;
    std::string_view url;

    // Kept by the model.
    int32_t parent = -1;
    int32_t row = 0;
    std::vector<int32_t> children;
};

// The item tree's model: every node in one array (no object per row), children as index lists,
// so that a view of 100,000 items fills and scrolls without delay. Nodes are addressed by their
// array index, which a QModelIndex carries as its internal id.
class ItemTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // Label pieces the model cannot know itself.
    struct Texts {
        // The label of an item (its title with the shortcut-key suffix).
        std::function<QString(const ItemNode&)> label;
        // The picture (image list index) and overlay of an item.
        std::function<int(const ItemNode&)> image;
        std::function<int(const ItemNode&)> overlay;
        QString trashLabel;
        QString localCopy; // " [%1]" is added to a conflict copy's label in a flat view
    };

    explicit ItemTreeModel(QObject* parent = nullptr);

    void SetTexts(Texts texts) { m_texts = std::move(texts); }
    const Texts& texts() const { return m_texts; }

    // ---- Building a whole tree (one reset) ----
    void BeginBuild();
    void Reserve(size_t nodes) { m_nodes.reserve(nodes); }
    // Appends a node as the last child of `parent` (-1: the top level); its index.
    int32_t Append(int32_t parent, const ItemNode& node);
    // Moves the top-level nodes from `first` on to the front, in their order.
    void RotateTopLevel(size_t first);
    void EndBuild();
    void Clear();
    // Keeps a text (a view block, an edited title) for as long as the tree lives; the view of it.
    std::string_view Keep(std::string text);

    // ---- Changes with their signals ----
    // Appends nodes at the end of the top level, in their order (one insertion).
    void AppendTop(const std::vector<ItemNode>& nodes);
    QModelIndex Insert(const QModelIndex& parent, int row, const ItemNode& node);
    // Removes the node and everything under it.
    void Remove(const QModelIndex& index);
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;
    // The node's data changed (label, picture).
    void Changed(const QModelIndex& index);

    // ---- Nodes ----
    int32_t IdOf(const QModelIndex& index) const;
    QModelIndex IndexOf(int32_t id) const;
    ItemNode& Node(const QModelIndex& index) { return m_nodes[static_cast<size_t>(IdOf(index))]; }
    const ItemNode& Node(const QModelIndex& index) const { return m_nodes[static_cast<size_t>(IdOf(index))]; }
    ItemNode& NodeAt(int32_t id) { return m_nodes[static_cast<size_t>(id)]; }
    const std::vector<int32_t>& TopLevel() const { return m_top; }
    int NodeCount() const { return m_live; }
    // Node ids run from 0 below this; IndexOf is invalid for the free ones.
    int32_t NodeSlots() const { return static_cast<int32_t>(m_nodes.size()); }
    // The node of an item id, or an invalid index.
    QModelIndex Find(std::string_view uuid) const;

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<int32_t>& ChildList(int32_t parent) { return parent < 0 ? m_top : m_nodes[size_t(parent)].children; }
    const std::vector<int32_t>& ChildList(int32_t parent) const {
        return parent < 0 ? m_top : m_nodes[size_t(parent)].children;
    }
    void Renumber(int32_t parent, size_t from);
    void Free(int32_t id);
    int32_t NewNode(const ItemNode& node);

    std::vector<ItemNode> m_nodes;
    std::vector<int32_t> m_top;
    std::vector<int32_t> m_free;
    std::deque<std::string> m_kept;
    int m_live = 0;
    Texts m_texts;
};

} // namespace velkin
