/*
 * Carries a drag of tree nodes from its start to the drop. BeginDrag settles what is dragged and
 * puts up the image and the override cursor; DragTo runs for each mouse move and once more at the
 * release, keeping target, highlight and cursor current; FinishDrag takes all that down and calls
 * Drop when the target allows it. m_cursor is both what the pointer shows and what the drop does,
 * so an override of SetDragCursor shapes the outcome too. Drop moves the rows one at a time and
 * reports each through the overridable operations.
 */
#include "ui/tree/CSTreeCtrl.h"

#include "ui/Pictures.h"
#include "ui/tree/TreeRowDelegate.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace velkin {

// The picture of the dragged nodes, over every other window, never in the way of the mouse.
class DragImageWindow : public QWidget {
public:
    explicit DragImageWindow(const QPixmap& pixmap)
        : QWidget(nullptr,
                  Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
          m_pixmap(pixmap) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // FinishDrag only closes the window; this attribute is what frees it, and the QPointer
        // that holds it then turns null.
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(pixmap.size());
        // White is the picture's transparent colour.
        setMask(pixmap.createMaskFromColor(Qt::white, Qt::MaskInColor));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, m_pixmap); }

private:
    QPixmap m_pixmap;
};

namespace {

constexpr int kImageOffset = 15;
constexpr int kImageIconLeft = 3;

QCursor MakeCursor(const QString& file, Qt::CursorShape fallback) {
    const QIcon icon = NamedPicture(file);
    if (icon.isNull())
        return QCursor(fallback);
    return QCursor(icon.pixmap(32, 32), 1, 1);
}

} // namespace

CSTreeCtrl::CSTreeCtrl(QWidget* parent) : CMultiTree(parent) {
    setDragEnabled(true);
    m_scrollUp.setInterval(kAutoScrollMs);
    m_scrollDown.setInterval(kAutoScrollMs);
    // A tick only scrolls. The target is worked out again in DragTo, at the next mouse move or at
    // the release.
    connect(&m_scrollUp, &QTimer::timeout, this,
            [this] { verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); });
    connect(&m_scrollDown, &QTimer::timeout, this,
            [this] { verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); });
}

// The image window has no parent widget, so a drag cut short has to delete it here. The override
// cursor belongs to the whole application and would outlive the tree if the one pushed by
// BeginDrag were not popped.
CSTreeCtrl::~CSTreeCtrl() {
    m_scrollUp.stop();
    m_scrollDown.stop();
    if (m_image)
        delete m_image;
    if (m_dragging)
        QGuiApplication::restoreOverrideCursor();
}

QCursor CSTreeCtrl::CursorFor(DropCursor cursor) {
    static const QCursor insertBefore = MakeCursor(QStringLiteral("cursor-164-insert-before.svg"), Qt::DragMoveCursor);
    static const QCursor makeChild = MakeCursor(QStringLiteral("cursor-163-make-child.svg"), Qt::DragCopyCursor);
    static const QCursor noDrop = MakeCursor(QStringLiteral("cursor-165-no-drop.svg"), Qt::ForbiddenCursor);
    switch (cursor) {
    case DropCursor::InsertBefore:
        return insertBefore;
    case DropCursor::MakeChild:
        return makeChild;
    case DropCursor::NoDrop:
        return noDrop;
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

bool CSTreeCtrl::AutoScrolling() const {
    return m_scrollUp.isActive() || m_scrollDown.isActive();
}

// Without a highlight m_highlight is invalid and equals any other invalid index, so the validity
// test keeps those from counting as highlighted.
bool CSTreeCtrl::IsDropHighlighted(const QModelIndex& node) const {
    return node.isValid() && node == m_highlight;
}

// ---- Default operations ----

void CSTreeCtrl::ItemButtonClicked(const QModelIndex&, HitPart) {}

bool CSTreeCtrl::MayDrag(const QModelIndex&) {
    return true;
}

bool CSTreeCtrl::MayDrop(const QModelIndex& dragged, const QModelIndex& target) {
    return target.isValid() && !IsWithin(target, dragged) && !IsSelected(target);
}

void CSTreeCtrl::SetDragCursor(const QModelIndex& target, HitPart part) {
    ShowDropCursor(DefaultDropCursor(target, part));
}

void CSTreeCtrl::AfterMove(const QModelIndex&, const QModelIndex&, const QModelIndex&) {}

void CSTreeCtrl::RefreshImage(const QModelIndex&) {}

void CSTreeCtrl::NodeCopied(const QModelIndex&, const QModelIndex&) {}

bool CSTreeCtrl::IsWithin(const QModelIndex& node, const QModelIndex& ancestor) {
    if (!ancestor.isValid())
        return false;
    for (QModelIndex n = node; n.isValid(); n = n.parent())
        if (n == ancestor)
            return true;
    return false;
}

CSTreeCtrl::DropCursor CSTreeCtrl::DefaultDropCursor(const QModelIndex& target, HitPart part) const {
    if (!target.isValid() || IsWithin(target, m_dragged) || IsSelected(target))
        return DropCursor::NoDrop;
    if (part == HitIcon || part == HitIndent || part == HitButton)
        return DropCursor::InsertBefore;
    return DropCursor::MakeChild;
}

// FinishDrag acts on m_cursor, so this records the decision as well as showing it. The pointer
// changes only during a drag, when BeginDrag has pushed the cursor that is replaced here.
void CSTreeCtrl::ShowDropCursor(DropCursor cursor) {
    m_cursor = cursor;
    if (m_dragging)
        QGuiApplication::changeOverrideCursor(CursorFor(cursor));
}

void CSTreeCtrl::ExpandBranch(const QModelIndex& node) {
    std::vector<QModelIndex> pending{node};
    while (!pending.empty()) {
        const QModelIndex n = pending.back();
        pending.pop_back();
        const int rows = model()->rowCount(n);
        if (rows == 0)
            continue;
        expand(n);
        for (int r = 0; r < rows; ++r)
            pending.push_back(model()->index(r, 0, n));
    }
}

// The nodes are listed before the first move and held as persistent indexes, because each moveRow
// shifts the rows of those that wait. Nodes that may not move are skipped one by one; the others
// still go.
void CSTreeCtrl::Drop(const QModelIndex& newParent, const QModelIndex& after) {
    const QPersistentModelIndex parent(newParent);
    const QPersistentModelIndex place(after);
    std::vector<QPersistentModelIndex> nodes;
    if (m_several) {
        for (const QModelIndex& n : SelectedNodes())
            nodes.emplace_back(n);
    } else {
        nodes.emplace_back(m_dragged);
    }
    QPersistentModelIndex first;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const QModelIndex node = nodes[i];
        // Checked for each node at its turn: BeginDrag asked MayDrag about the held node only, and
        // a node cannot go under itself or under one of its own descendants.
        if (!node.isValid() || !IsShown(node) || IsWithin(parent, node) || !MayDrag(node))
            continue;
        // A node inside another one that moves goes along with it.
        const bool carried = std::any_of(nodes.begin(), nodes.end(), [&](const QPersistentModelIndex& other) {
            // The climb starts at the parent so that a node does not count as inside itself. With
            // a node and its child both selected, only the node is moved and the child keeps its
            // place below it.
            return other != nodes[i] && other.isValid() && IsWithin(node.parent(), other);
        });
        if (carried)
            continue;
        // moveRow takes the row to insert before, counted as the rows stand before the move: after
        // a place in row 3 that is 4, and without a place under this parent it is 0.
        const int row = place.isValid() && place.parent() == parent ? place.row() + 1 : 0;
        if (!model()->moveRow(node.parent(), node.row(), parent, row))
            continue;
        // `node` still names the old position; the persistent index followed the row.
        const QModelIndex moved = nodes[i];
        AfterMove(moved, parent, place);
        std::vector<QModelIndex> subtree{moved};
        while (!subtree.empty()) {
            const QModelIndex n = subtree.back();
            subtree.pop_back();
            NodeCopied(n, n);
            for (int r = model()->rowCount(n) - 1; r >= 0; --r)
                subtree.push_back(model()->index(r, 0, n));
        }
        RefreshImage(moved);
        ExpandBranch(moved);
        if (!first.isValid())
            first = moved;
    }
    if (m_cursor == DropCursor::MakeChild && parent.isValid())
        ExpandBranch(parent);
    // When nothing moved, the focus goes to the parent instead. Only Focus is passed, so the node
    // is not selected by this.
    const QModelIndex focus = first.isValid() ? QModelIndex(first) : QModelIndex(parent);
    if (focus.isValid())
        SetNodeState(focus, Focus);
}

// ---- Clicks and drags ----

void CSTreeCtrl::Clicked(const QModelIndex& node, HitPart part, Qt::MouseButton button) {
    if (button == Qt::LeftButton)
        ItemButtonClicked(node, part);
}

// The first pass finds the widest label, the second draws. A row is the taller of font and icon
// plus 2: a font 20 high with a smaller icon gives 22, so three nodes give 66.
QPixmap CSTreeCtrl::MakeDragPixmap(const std::vector<QModelIndex>& nodes) const {
    const QFontMetrics metrics = fontMetrics();
    const int rowHeight = std::max(metrics.height(), TreeRowDelegate::kIconSize) + 2;
    const int labelLeft = kImageIconLeft + TreeRowDelegate::kIconSize + 4;
    int width = 0;
    for (const QModelIndex& n : nodes)
        width = std::max(width, labelLeft + metrics.horizontalAdvance(n.data(Qt::DisplayRole).toString()) + 2);
    QPixmap pixmap(std::max(width, 1), std::max<int>(rowHeight * static_cast<int>(nodes.size()), 1));
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    int y = 0;
    for (const QModelIndex& n : nodes) {
        const QIcon icon = n.data(Qt::DecorationRole).value<QIcon>();
        icon.paint(&painter, QRect(kImageIconLeft, y + (rowHeight - TreeRowDelegate::kIconSize) / 2,
                                   TreeRowDelegate::kIconSize, TreeRowDelegate::kIconSize));
        painter.drawText(QRect(labelLeft, y, width - labelLeft, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         n.data(Qt::DisplayRole).toString());
        y += rowHeight;
    }
    return pixmap;
}

// Does nothing unless the press is at least kDragGuardMs old: at 79 ms the move is ignored, at 80
// the drag may start.
void CSTreeCtrl::BeginDrag(const QModelIndex& node, QPoint pos, ulong time) {
    if (time - PressTime() < kDragGuardMs || !MayDrag(node))
        return;
    m_dragged = node;
    m_target = QPersistentModelIndex();
    if (!IsSelected(node)) {
        ClearVisibleSelection();
        SetNodeState(node, Focus | Select);
    }
    std::vector<QModelIndex> nodes = SelectedNodes();
    m_several = nodes.size() > 1;
    // With one node or none selected, the held node is the one pictured and moved.
    if (!m_several)
        nodes = {node};
    m_pixmap = MakeDragPixmap(nodes);
    if (m_pixmap.isNull())
        return;
    m_dragging = true;
    m_cursor = DropCursor::Arrow;
    // Pushed once for each drag and popped by FinishDrag or the destructor; in between the cursor
    // is only changed, so the application's cursor stack stays balanced.
    QGuiApplication::setOverrideCursor(CursorFor(DropCursor::Arrow));
    m_image = new DragImageWindow(m_pixmap);
    m_image->move(viewport()->mapToGlobal(pos) + QPoint(kImageOffset, kImageOffset));
    m_image->show();
}

void CSTreeCtrl::SetHighlight(const QModelIndex& node) {
    if (m_highlight == node)
        return;
    const QModelIndex old = m_highlight;
    m_highlight = node;
    if (old.isValid())
        viewport()->update(visualRect(old));
    if (node.isValid())
        viewport()->update(visualRect(node));
}

void CSTreeCtrl::DragTo(QPoint pos) {
    const QRect area = viewport()->rect();
    if (pos.y() < area.top()) {
        m_scrollDown.stop();
        // Starting a running timer begins its interval again, so a mouse that moves more often
        // than every kAutoScrollMs would keep the view from scrolling.
        if (!m_scrollUp.isActive())
            m_scrollUp.start();
    } else if (pos.y() > area.bottom()) {
        m_scrollUp.stop();
        if (!m_scrollDown.isActive())
            m_scrollDown.start();
    } else {
        m_scrollUp.stop();
        m_scrollDown.stop();
    }
    if (m_image)
        m_image->move(viewport()->mapToGlobal(pos) + QPoint(kImageOffset, kImageOffset));
    const Hit hit = HitTest(pos);
    if (!hit.node.isValid()) {
        // Nowhere to drop.
        m_target = QPersistentModelIndex();
        SetHighlight(QModelIndex());
        ShowDropCursor(DropCursor::NoDrop);
        return;
    }
    SetDragCursor(hit.node, hit.part);
    SetHighlight(m_several ? QModelIndex() : hit.node);
    m_target = hit.node;
}

void CSTreeCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        CMultiTree::mouseMoveEvent(event);
        return;
    }
    DragTo(event->position().toPoint());
    event->accept();
}

void CSTreeCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) {
        CMultiTree::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    DragTo(event->position().toPoint()); // the drop goes where the button came up
    FinishDrag();
}

// Takes down the drag's looks before the drop, so the nodes move under the normal pointer.
// m_dragged, m_several and m_cursor are cleared only at the end because Drop reads them.
void CSTreeCtrl::FinishDrag() {
    m_scrollUp.stop();
    m_scrollDown.stop();
    if (m_image)
        m_image->close();
    SetHighlight(QModelIndex());
    m_dragging = false;
    QGuiApplication::restoreOverrideCursor();
    const QModelIndex target = m_target;
    const QModelIndex dragged = m_dragged;
    const DropCursor cursor = m_cursor;
    // MayDrop and the cursor must both agree, since an override may change one of them and not the
    // other.
    if (target.isValid() && dragged.isValid() && MayDrop(dragged, target) &&
        (cursor == DropCursor::InsertBefore || cursor == DropCursor::MakeChild)) {
        setUpdatesEnabled(false);
        if (cursor == DropCursor::InsertBefore) {
            // Inserting before a node means going after the sibling above it: for a target in row
            // 3 that is row 2, and for row 0 there is none, which Drop takes as first.
            const QModelIndex previous = target.row() > 0 ? target.siblingAtRow(target.row() - 1) : QModelIndex();
            Drop(target.parent(), previous);
        } else {
            expand(target);
            Drop(target, QModelIndex());
        }
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        setUpdatesEnabled(true);
    }
    m_cursor = DropCursor::Arrow;
    m_target = QPersistentModelIndex();
    m_dragged = QPersistentModelIndex();
    m_several = false;
}

} // namespace velkin
