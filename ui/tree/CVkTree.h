#pragma once

#include "ui/tree/CVkTreeBase.h"
#include "ui/tree/ItemTreeView.h"
#include "ui/tree/TreeOrder.h"

#include <QFutureWatcher>
#include <QThreadPool>

#include <array>
#include <optional>
#include <string>

namespace velkin {

struct ItemBlock;

// The item tree of the main panel: filled from a view block of the item store, with the
// hierarchy rebuilt from the stored order (damaged chains mended, items without a place put at
// the top, the Trash node at the bottom), kept in the tree-order map and written back with
// SaveTree after every change. Remembers each view's scroll position for the run.
class CVkTree : public CVkTreeBase, public ItemTreeView {
    Q_OBJECT

public:
    CVkTree(ItemStore& store, ItemTreeHost& host, QWidget* parent = nullptr);
    ~CVkTree() override;

    QWidget* Widget() override { return this; }
    void Fill(std::string_view block, std::string_view remembered, bool foldTrash) override;
    void FillPaged(const PageReader& read, std::string_view remembered) override;
    std::string Empty() override;
    int NodeCount() const override { return m_model->NodeCount(); }
    const TreeItemInfo* SelectedItem() const override;
    void ShowNewItem(const TreeItemInfo& item) override;
    void CreateNewItem() override;
    bool EditingLabel() const override { return state() == QAbstractItemView::EditingState; }
    void RunItemCommand(int command) override { RunCommand(command); }
    void ItemEdited(const TreeItemInfo& item, int edited) override;

    const TreeOrder& Order() const { return m_order; }
    // Rows of the first page of a paged fill.
    void SetPaging(int firstPage);
    // Rows of a paged fill are still to come.
    bool Paging() const { return m_paging.active; }

protected:
    void ItemButtonClicked(const QModelIndex& node, HitPart part) override;
    bool MayDrag(const QModelIndex& node) override;
    void SetDragCursor(const QModelIndex& target, HitPart part) override;
    void AfterMove(const QModelIndex& node, const QModelIndex& newParent, const QModelIndex& after) override;
    void Drop(const QModelIndex& newParent, const QModelIndex& after) override;
    void SelectionChanged(const QModelIndex& node, bool selected) override;
    void SelectionBatchEnded(const QModelIndex& last, bool selected) override;

    void CreateItemAt(const QModelIndex& reference, int position) override;
    void MoveToTrash(const std::vector<QModelIndex>& nodes) override;
    void RestoreItem(const QModelIndex& node) override;
    void MoveByKey(const QModelIndex& node, int key) override;

    void keyPressEvent(QKeyEvent* event) override;

private:
    void Clear();
    void FillFlat(const ItemBlock& block, std::string_view remembered, int32_t& select);
    void FillHierarchy(const ItemBlock& block, std::string_view remembered, bool foldTrash, int32_t& select,
                       std::vector<int32_t>& expand);
    // The order row of `node` follows its place in the tree (hierarchical views).
    void SyncRow(const QModelIndex& node);
    // The stored order, read when a flat view first needs it.
    void EnsureOrder();
    // Writes the order's changes; what the store does not take stays pending and goes with the
    // next write (the tree's moves and expansions write often, so this tells nobody).
    void WriteOrder();
    void Notify(const QModelIndex& node, bool selected);
    void OnExpansion(const QModelIndex& node, bool expanded);
    void SelectOnly(const QModelIndex& node);
    void StopPaging();
    // The rest of a paged fill was read: its rows are appended under the first page.
    void RestArrived();
    std::string_view UuidOf(const QModelIndex& node) const;

    TreeOrder m_order;
    bool m_orderLoaded = false; // a flat view's order, once read
    bool m_quiet = false;       // filling or emptying: no notices, no writes of expansion
    bool m_userExpansion = false;
    bool m_restoreFailed = false; // a drop out of the trash the store did not take
    struct Scroll {
        int horizontal = 0;
        int vertical = 0;
        bool known = false;
    };
    std::array<Scroll, 6> m_scroll{};
    mutable TreeItemInfo m_selectedInfo;
    struct PageState {
        int firstPage = 100; // a screenful and more
        bool active = false;
        std::vector<UuidText> shown; // the first page's items, which the rest may repeat
        UuidText remembered;         // to be selected when it arrives
        int32_t chosen = -1;         // the node selected until then, unless the user moved on
        int scroll = -1;             // the vertical scroll position to go back to
        int scrollAt = 0;            // where the first page left it
    } m_paging;
    // The rest of a paged fill is read away from the user interface; a read whose fill was
    // dropped still runs to its end, and the pool waits for it before the tree goes.
    QThreadPool m_readers;
    QFutureWatcher<std::optional<std::string>> m_rest;
};

} // namespace velkin
