#pragma once

#include "store/records/DataView.h"
#include "ui/tree/CSTreeCtrl.h"
#include "ui/tree/ItemLabels.h"
#include "ui/tree/ItemTreeModel.h"
#include "ui/tree/ItemTreeView.h"

#include <string>
#include <vector>

class QMenu;

namespace velkin {

class ItemStore;

// The item tree's commands on the multi-selection tree: the context menus, the keys, label
// editing, tooltips (the link) and the pictures of items. Every command writes to the item store
// at once. How the tree is filled and how its order is kept is CVkTree's; the order operations
// it needs are the pure virtual functions below.
class CVkTreeBase : public CSTreeCtrl {
    Q_OBJECT

public:
    CVkTreeBase(ItemStore& store, ItemTreeHost& host, QWidget* parent = nullptr);
    ~CVkTreeBase() override;

    ItemTreeModel* Model() const { return m_model; }
    DataView View() const { return m_view; }
    // The tree and help views show the hierarchy; the others a flat list.
    bool Hierarchical() const { return m_view == DataView::Tree || m_view == DataView::Help; }
    QModelIndex TrashNode() const;
    // Runs a command on the focused node, as its menu entry or key would.
    void RunCommand(int command, int argument = 0);
    // Starts editing a node's label; false when it is refused (the Trash node, items in the
    // trash, encrypted items).
    bool EditLabel(const QModelIndex& node);
    // The menu a right click on `node` shows (empty in the help view); the caller owns it.
    QMenu* MakeContextMenu(const QModelIndex& node);
    // The label editor while a label is edited.
    QWidget* LabelEditor() const;

protected:
    // ---- The operations the item tree adds to those of the tree control ----
    // A new item at a place relative to `reference` (a CreatePosition).
    virtual void CreateItemAt(const QModelIndex& reference, int position) = 0;
    // Moves items and everything under them into the trash.
    virtual void MoveToTrash(const std::vector<QModelIndex>& nodes) = 0;
    // Takes an item out of the trash, first at the root.
    virtual void RestoreItem(const QModelIndex& node) = 0;
    // Ctrl with an arrow key moves the item within the order.
    virtual void MoveByKey(const QModelIndex& node, int key) = 0;

    // The items of the view block's node, as the panel sees them.
    static TreeItemInfo InfoOf(const ItemNode& node);
    bool IsItem(const QModelIndex& node) const { return node.isValid() && !m_model->Node(node).trashNode; }
    // The title is cut as the store cuts it.
    std::string_view KeepTitle(std::string_view title);
    // Refreshes a node's label and picture; with `checkChildren` its folder mark follows its children.
    void RefreshNode(const QModelIndex& node, bool checkChildren = false);
    bool Confirm(int messageNumber);
    // A change the store did not take, told in a message box once the event being handled is
    // over (a failure may come up while a label editor closes or a drop ends): what was not saved
    // and why, as the store says it now. With `refill` the panel is filled anew from the store
    // first, for a view that had gone ahead of it.
    void ReportWriteFailure(bool refill = false);
    // After nodes were removed: the node that now has the focus is the selected one; when the
    // focus went with them, `fallback` takes it.
    void SelectAfterRemoval(const QModelIndex& fallback);

    void Clicked(const QModelIndex& node, HitPart part, Qt::MouseButton button) override;
    void DoubleClicked(const QModelIndex& node, HitPart part, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    ItemStore& m_store;
    ItemTreeHost& m_host;
    ItemTreeModel* m_model;
    DataView m_view = DataView::Tree;

private:
    friend class LabelDelegate;
    void LabelEdited(const QModelIndex& node, const QString& text);
    void ShowContextMenu(const QModelIndex& node, QPoint globalPos);
    void ToggleHot(const QModelIndex& node);
    void TrashOrDelete(const QModelIndex& node);
    void DeleteForGood(const QModelIndex& node);
    void EmptyTheTrash();
    void SetShortcut(const QModelIndex& node, KeyKind kind, int key);
    void RemoveAllShortcuts(KeyKind kind);
    // The ids of the items in the store holding shortcut `key` of `kind` (0: any).
    std::vector<std::string> ItemsHolding(KeyKind kind, int key) const;
    void OpenLink(const QModelIndex& node, const std::string& executable);
    // The tags, properties and item password dialogs on one item.
    void ShowTags(const QModelIndex& node);
    void ShowProperties(const QModelIndex& node);
    void ChangeItemPassword(const QModelIndex& node);
    void AddShortcutMenu(QMenu* menu, const ItemNode& node, KeyKind kind);

    QPoint m_releasePos;
};

} // namespace velkin
