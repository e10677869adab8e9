#pragma once

#include "ui/tree/CMultiTree.h"

#include <QPixmap>
#include <QPointer>

namespace velkin {

class DragImageWindow;

// The multi-selection tree with drag and drop of its selected nodes within itself: a drag image
// that follows the mouse (one row per node when several are dragged), scrolling while the mouse
// is above or below the view, a cursor that tells where a drop would go, and the drop itself.
// What may be dragged, which cursor shows, what a drop does and what follows each move are the
// overridable operations below; the defaults make a general tree.
class CSTreeCtrl : public CMultiTree {
    Q_OBJECT

public:
    enum class DropCursor { Arrow, InsertBefore, MakeChild, NoDrop };

    // A drag that starts sooner than this after the button went down is a slip, not a drag.
    static constexpr ulong kDragGuardMs = 80;
    static constexpr int kAutoScrollMs = 60;

    explicit CSTreeCtrl(QWidget* parent = nullptr);
    ~CSTreeCtrl() override;

    bool Dragging() const { return m_dragging; }
    QModelIndex DraggedNode() const { return m_dragged; }
    QModelIndex DropTarget() const { return m_target; }
    DropCursor CurrentDropCursor() const { return m_cursor; }
    bool SeveralDragged() const { return m_several; }
    const QPixmap& DragPixmap() const { return m_pixmap; }
    bool AutoScrolling() const;
    bool IsDropHighlighted(const QModelIndex& node) const override;
    // The pointer shown for a drop cursor.
    static QCursor CursorFor(DropCursor cursor);

protected:
    // ---- The overridable operations ----
    // Every click ends here, with where it fell (the expand button: HitButton).
    virtual void ItemButtonClicked(const QModelIndex& node, HitPart part);
    virtual bool MayDrag(const QModelIndex& node);
    // No when the target is the dragged node, lies inside it, or is selected.
    virtual bool MayDrop(const QModelIndex& dragged, const QModelIndex& target);
    // Chooses the drop cursor over `target` and shows it (ShowDropCursor).
    virtual void SetDragCursor(const QModelIndex& target, HitPart part);
    // After each moved node has reached its new place.
    virtual void AfterMove(const QModelIndex& node, const QModelIndex& newParent, const QModelIndex& after);
    // Moves the dragged nodes under `newParent` after `after` (invalid: first).
    virtual void Drop(const QModelIndex& newParent, const QModelIndex& after);
    virtual void RefreshImage(const QModelIndex& node);
    // For every node of a moved subtree (a move keeps the node, so both name it).
    virtual void NodeCopied(const QModelIndex& oldNode, const QModelIndex& newNode);

    void ShowDropCursor(DropCursor cursor);
    // The default choice: no-drop over the dragged node, nodes inside it and selected nodes;
    // insert-before on a node's icon, indent or expand button; make-child elsewhere on its row.
    DropCursor DefaultDropCursor(const QModelIndex& target, HitPart part) const;
    // Whether `node` is `ancestor` or lies inside it.
    static bool IsWithin(const QModelIndex& node, const QModelIndex& ancestor);
    // Expands a node and every node below it that has children.
    void ExpandBranch(const QModelIndex& node);

    void Clicked(const QModelIndex& node, HitPart part, Qt::MouseButton button) override;
    void BeginDrag(const QModelIndex& node, QPoint pos, ulong time) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap MakeDragPixmap(const std::vector<QModelIndex>& nodes) const;
    void DragTo(QPoint viewportPos);
    void FinishDrag();
    void SetHighlight(const QModelIndex& node);

    bool m_dragging = false;
    bool m_several = false;
    QPersistentModelIndex m_dragged;
    QPersistentModelIndex m_target;
    QPersistentModelIndex m_highlight;
    DropCursor m_cursor = DropCursor::Arrow;
    QPixmap m_pixmap;
    QPointer<DragImageWindow> m_image;
    QTimer m_scrollUp;
    QTimer m_scrollDown;
};

} // namespace velkin
