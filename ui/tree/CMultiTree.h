#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QSet>
#include <QTimer>
#include <QTreeView>

#include <vector>

class QRubberBand;

namespace velkin {

class TreeRowDelegate;

// A tree view in which any number of nodes may be selected: Ctrl and Shift clicks on a node's
// icon (or on its label with Ctrl), Shift and Ctrl with the arrow keys, and a selection rectangle
// drawn from empty space. The focused node (the view's current index) need not be selected.
// Every change of a node's selected state passes through SetNodeState, which asks
// SelectionChanging first and reports SelectionChanged after. It knows nothing of items.
class CMultiTree : public QTreeView {
    Q_OBJECT

public:
    // Where a point falls on a row.
    enum HitPart { HitNowhere, HitIndent, HitButton, HitIcon, HitLabel, HitRight };
    struct Hit {
        QModelIndex node;
        HitPart part = HitNowhere;
    };
    // States for SetNodeState, in any combination.
    enum NodeState { Focus = 1, Unfocus = 2, Select = 4, Deselect = 8 };

    explicit CMultiTree(QWidget* parent = nullptr);
    ~CMultiTree() override;

    // With multiple selection off, the view behaves as a plain single-selection tree.
    void SetMultiSelect(bool on);
    bool MultiSelect() const { return m_multi; }

    Hit HitTest(QPoint viewportPos) const;
    QRect IconRect(const QModelIndex& node) const;
    QRect LabelRect(const QModelIndex& node) const;

    void SetNodeState(const QModelIndex& node, int states);
    bool IsSelected(const QModelIndex& node) const;
    QModelIndex FocusedNode() const { return currentIndex(); }
    void SelectAllVisible();
    void ClearVisibleSelection();
    // The selected nodes that are shown, in the order they are shown.
    std::vector<QModelIndex> SelectedNodes() const;
    int SelectedCount() const { return static_cast<int>(SelectedNodes().size()); }
    QModelIndex FirstSelected() const;
    QModelIndex NextSelected(const QModelIndex& after) const;
    QModelIndex Anchor() const { return m_anchor; }
    // Shown: every node above it is expanded.
    bool IsShown(const QModelIndex& node) const;
    bool RubberBandShown() const { return m_bandShown; }
    virtual bool IsDropHighlighted(const QModelIndex&) const { return false; }

public slots:
    void selectAll() override;

protected:
    // Asked before a node's selected state changes; false refuses the change.
    virtual bool SelectionChanging(const QModelIndex& node, bool selecting);
    // After a node's selected state changed.
    virtual void SelectionChanged(const QModelIndex& node, bool selected);
    // After a change of many nodes at once (select all, clear, a range), whose SelectionChanged
    // calls came while InSelectionBatch: the last node changed.
    virtual void SelectionBatchEnded(const QModelIndex& last, bool selected);
    bool InSelectionBatch() const { return m_batch > 0; }
    // A click (left) or right-click ended on `node` (invalid: on empty space).
    virtual void Clicked(const QModelIndex& node, HitPart part, Qt::MouseButton button);
    virtual void DoubleClicked(const QModelIndex& node, HitPart part, Qt::KeyboardModifiers modifiers);
    // The mouse moved beyond the drag distance with the left (or right) button down on a node;
    // `time` is the event's time stamp.
    virtual void BeginDrag(const QModelIndex& node, QPoint pos, ulong time);
    virtual void BeginRightDrag(const QModelIndex& node, QPoint pos);

    // The time stamp of the last left button press.
    ulong PressTime() const { return m_pressTime; }
    // The visual row height, the same for every row.
    int RowHeight() const;
    // Scrolls one line (or step) towards a point outside the viewport; false when it is inside.
    bool ScrollTowards(QPoint viewportPos);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    enum class Track { None, Press, Band };

    void PressOnNode(QMouseEvent* event, const Hit& hit);
    void ReleaseOnNode(QMouseEvent* event);
    void StartBand(QMouseEvent* event);
    void MoveBand(QPoint viewportPos);
    void UpdateBand();
    void EndBand(Qt::MouseButton button, bool moved);
    void OnBandTimer();
    void OnCollapsed(const QModelIndex& node);
    void MoveFocusByKey(QKeyEvent* event);
    void SelectRange(const QModelIndex& from, const QModelIndex& to, bool deselectOthers);
    QModelIndex NodeAtVisualRow(int row) const;
    QPoint ContentOffset() const;
    void ApplySelection(const QModelIndexList& nodes, bool select);

    TreeRowDelegate* m_delegate;
    bool m_multi = true;
    int m_batch = 0;
    QPersistentModelIndex m_anchor;

    Track m_track = Track::None;
    QPersistentModelIndex m_pressNode;
    HitPart m_pressPart = HitNowhere;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    Qt::KeyboardModifiers m_pressModifiers;
    QPoint m_pressPos;
    bool m_pressPlatform = false; // a plain press on a label: selects on release, drags as is
    ulong m_pressTime = 0;

    QRubberBand* m_band = nullptr;
    bool m_bandShown = false;
    QPoint m_bandOrigin; // content coordinates
    QPoint m_bandCursor; // viewport coordinates
    QSet<QPersistentModelIndex> m_bandBefore;
    QSet<QPersistentModelIndex> m_bandInside;
    QTimer m_bandTimer;
};

} // namespace velkin
