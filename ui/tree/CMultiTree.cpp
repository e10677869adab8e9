/*
 * Adds multiple selection, drag starts and a selection rectangle to QTreeView. While m_multi is
 * set, the mouse and key handlers do the work themselves; otherwise they pass events to the base
 * class. A press on an icon or label enters Track::Press and ends as a click or a drag, while a
 * press beside them enters Track::Band. Selection changes go through SetNodeState for one node or
 * ApplySelection for a list, and both ask SelectionChanging first and report to SelectionChanged
 * afterwards. Code that calls the selection model directly would bypass these hooks.
 */
#include "ui/tree/CMultiTree.h"

#include "ui/tree/TreeRowDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollBar>

#include <algorithm>

namespace velkin {
namespace {

// Time between scroll steps while the mouse is held outside the view with a selection rectangle
// open.
constexpr int kBandScrollMs = 75;

// The rows from the top of the tree down to a node: its place in the order nodes are shown.
std::vector<int> PathOf(QModelIndex node) {
    std::vector<int> path;
    for (; node.isValid(); node = node.parent())
        path.push_back(node.row());
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace

CMultiTree::CMultiTree(QWidget* parent) : QTreeView(parent), m_delegate(new TreeRowDelegate(this)) {
    setItemDelegate(m_delegate);
    // The rectangle code turns pixels into rows by dividing by RowHeight, which works only if rows
    // are equally high.
    setUniformRowHeights(true);
    setHeaderHidden(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setSelectionMode(QAbstractItemView::MultiSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Double clicks are reported to DoubleClicked instead, so the base class must not expand the
    // node as well.
    setExpandsOnDoubleClick(false);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover); // hot tracking: the label under the mouse
    setAllColumnsShowFocus(false);
    setIconSize(QSize(TreeRowDelegate::kIconSize, TreeRowDelegate::kIconSize));
    m_bandTimer.setInterval(kBandScrollMs);
    connect(&m_bandTimer, &QTimer::timeout, this, &CMultiTree::OnBandTimer);
    connect(this, &QTreeView::collapsed, this, &CMultiTree::OnCollapsed);
}

CMultiTree::~CMultiTree() = default;

// m_multi and the base class's mode have to change together, since the event handlers look at
// m_multi alone.
void CMultiTree::SetMultiSelect(bool on) {
    m_multi = on;
    setSelectionMode(on ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
}

int CMultiTree::RowHeight() const {
    return TreeRowDelegate::kRowHeight;
}

// Added to a viewport position, this gives a position in the whole content, which stays with the
// same row while the view scrolls.
QPoint CMultiTree::ContentOffset() const {
    return QPoint(horizontalOffset(), verticalOffset());
}

// ---- Hit test ----

CMultiTree::Hit CMultiTree::HitTest(QPoint pos) const {
    if (!viewport()->rect().contains(pos))
        return {};
    // The row is found by height alone: the whole width of a row belongs to its node.
    const QModelIndex node = indexAt(QPoint(header()->sectionViewportPosition(0) + 1, pos.y()));
    if (!node.isValid())
        return {};
    const QRect item = visualRect(node);
    if (pos.x() < item.left()) {
        // The button takes up the last indentation step before the item. With an indentation of 20
        // and an item starting at 40, x from 20 to 39 is the button and smaller values are indent.
        // Top-level nodes have one only when the root is decorated.
        const bool hasButton = model()->hasChildren(node) && (rootIsDecorated() || node.parent().isValid());
        if (hasButton && pos.x() >= item.left() - indentation())
            return {node, HitButton};
        return {node, HitIndent};
    }
    // The extra pixel counts the one just after the icon as icon too.
    if (pos.x() <= IconRect(node).right() + 1)
        return {node, HitIcon};
    if (pos.x() <= LabelRect(node).right())
        return {node, HitLabel};
    return {node, HitRight};
}

QRect CMultiTree::IconRect(const QModelIndex& node) const {
    return TreeRowDelegate::IconRect(visualRect(node));
}

QRect CMultiTree::LabelRect(const QModelIndex& node) const {
    return TreeRowDelegate::LabelRect(visualRect(node), node.data(Qt::DisplayRole).toString(), fontMetrics());
}

// ---- States ----

bool CMultiTree::SelectionChanging(const QModelIndex&, bool) {
    return true;
}
void CMultiTree::SelectionChanged(const QModelIndex&, bool) {}
// Called by ApplySelection after the single reports, with the last changed node. Changes made
// through SetNodeState alone do not lead here.
void CMultiTree::SelectionBatchEnded(const QModelIndex&, bool) {}
void CMultiTree::Clicked(const QModelIndex&, HitPart, Qt::MouseButton) {}
void CMultiTree::DoubleClicked(const QModelIndex&, HitPart, Qt::KeyboardModifiers) {}
void CMultiTree::BeginDrag(const QModelIndex&, QPoint, ulong) {}
void CMultiTree::BeginRightDrag(const QModelIndex&, QPoint) {}

bool CMultiTree::IsSelected(const QModelIndex& node) const {
    return node.isValid() && selectionModel() && selectionModel()->isSelected(node);
}

// Applies the focus bits before the selection bits. The focus moves with NoUpdate so that the
// selection stays untouched, and if both Select and Deselect are given, Select wins. A node
// already in the wanted state causes no report.
void CMultiTree::SetNodeState(const QModelIndex& node, int states) {
    if (!node.isValid() || !selectionModel())
        return;
    if ((states & Focus) && currentIndex() != node)
        selectionModel()->setCurrentIndex(node, QItemSelectionModel::NoUpdate);
    if ((states & Unfocus) && currentIndex() == node)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    if (states & (Select | Deselect)) {
        const bool select = states & Select;
        if (IsSelected(node) != select && SelectionChanging(node, select)) {
            // Without multiple selection the old node has to go first, and this happens only after
            // SelectionChanging has agreed to the new one.
            if (!m_multi && select)
                ClearVisibleSelection();
            selectionModel()->select(node, select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
            SelectionChanged(node, select);
        }
    }
}

// Changes many nodes with one call to the selection model, then reports them one by one. Nodes
// already in the wanted state, or refused by SelectionChanging, are left out; if none remain,
// nothing is reported.
void CMultiTree::ApplySelection(const QModelIndexList& nodes, bool select) {
    QItemSelection change;
    QModelIndexList changed;
    for (const QModelIndex& n : nodes) {
        // Neighbours merge only when they are adjacent in the list too: rows 2, 3 and 5 of one
        // parent give the ranges 2-3 and 5. Another order still selects the right nodes, just with
        // more ranges.
        if (IsSelected(n) == select || !SelectionChanging(n, select))
            continue;
        // Neighbours under one parent make one range.
        if (!change.isEmpty() && change.last().parent() == n.parent() && change.last().bottom() + 1 == n.row())
            change.last() = QItemSelectionRange(change.last().topLeft(), n);
        else
            change.append(QItemSelectionRange(n, n));
        changed.append(n);
    }
    if (changed.isEmpty())
        return;
    selectionModel()->select(change, select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    // Counts nesting, so if SelectionChanged itself calls ApplySelection, the batch end is
    // reported once, by the outermost call.
    ++m_batch;
    for (const QModelIndex& n : changed)
        SelectionChanged(n, select);
    --m_batch;
    if (m_batch == 0)
        SelectionBatchEnded(changed.last(), select);
}

void CMultiTree::selectAll() {
    SelectAllVisible();
}

// Walks the expanded folders with a stack of its own. "Visible" means not hidden in a collapsed
// folder; rows scrolled out of view are included.
void CMultiTree::SelectAllVisible() {
    if (!model() || !m_multi)
        return;
    QModelIndexList shown;
    std::vector<QModelIndex> parents{QModelIndex()};
    while (!parents.empty()) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        const int rows = model()->rowCount(parent);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex child = model()->index(r, 0, parent);
            // Children of one parent are added as a block, before their own children, so that
            // ApplySelection can merge them into one range.
            shown.append(child);
        }
        // Pushed in reverse so that the topmost expanded child is taken from the stack first.
        for (int r = rows - 1; r >= 0; --r) {
            const QModelIndex child = model()->index(r, 0, parent);
            if (model()->hasChildren(child) && isExpanded(child))
                parents.push_back(child);
        }
    }
    ApplySelection(shown, true);
}

// Goes through whatever the selection model holds, so nodes inside collapsed folders are cleared
// as well, despite the name.
void CMultiTree::ClearVisibleSelection() {
    if (!selectionModel())
        return;
    QModelIndexList selected = selectionModel()->selectedIndexes();
    // Grouped by parent, in row order, so that neighbours merge into ranges.
    auto key = [](const QModelIndex& n) {
        const QModelIndex p = n.parent();
        // The key only brings siblings together; ApplySelection compares the parents itself before
        // it merges. Adding 1 leaves 0 for top-level nodes.
        return std::pair<quintptr, int>(p.isValid() ? p.internalId() + 1 : 0, n.row());
    };
    std::sort(selected.begin(), selected.end(),
              [&key](const QModelIndex& a, const QModelIndex& b) { return key(a) < key(b); });
    ApplySelection(selected, false);
}

// True when the ancestors are all expanded, whether or not the row is scrolled into view.
bool CMultiTree::IsShown(const QModelIndex& node) const {
    if (!node.isValid())
        return false;
    for (QModelIndex p = node.parent(); p.isValid(); p = p.parent())
        if (!isExpanded(p))
            return false;
    return true;
}

// Selected nodes from top to bottom, leaving out those in collapsed folders. The selection model
// gives no display order, hence the sort by path. The result is a snapshot, so callers may change
// the selection while looping over it.
std::vector<QModelIndex> CMultiTree::SelectedNodes() const {
    if (!selectionModel())
        return {};
    std::vector<std::pair<std::vector<int>, QModelIndex>> keyed;
    for (const QModelIndex& n : selectionModel()->selectedIndexes())
        if (IsShown(n))
            keyed.emplace_back(PathOf(n), n);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QModelIndex> nodes;
    nodes.reserve(keyed.size());
    for (auto& k : keyed)
        nodes.push_back(k.second);
    return nodes;
}

QModelIndex CMultiTree::FirstSelected() const {
    const auto nodes = SelectedNodes();
    return nodes.empty() ? QModelIndex() : nodes.front();
}

// The list is built anew on each call, and a node that is no longer selected has no next one. A
// loop that deselects nodes should fetch the next one first, or use SelectedNodes.
QModelIndex CMultiTree::NextSelected(const QModelIndex& after) const {
    const auto nodes = SelectedNodes();
    const auto it = std::find(nodes.begin(), nodes.end(), after);
    return it == nodes.end() || it + 1 == nodes.end() ? QModelIndex() : *(it + 1);
}

// The base class asks here what a key or a change of the current node should do to the selection.
// With NoUpdate its type-ahead moves the focus only, and keyPressEvent does the selecting
// afterwards.
QItemSelectionModel::SelectionFlags CMultiTree::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    if (!m_multi)
        return QTreeView::selectionCommand(index, event);
    return QItemSelectionModel::NoUpdate; // every change goes through SetNodeState
}

// Nodes that vanish into a collapsed folder lose their selection, so that commands do not act on
// rows the user cannot see.
void CMultiTree::OnCollapsed(const QModelIndex& node) {
    if (!m_multi)
        return;
    bool focusInside = false;
    QModelIndexList inside;
    // The folder itself starts the walk although it is now collapsed. Below it, only folders still
    // marked as expanded are entered, since the contents of the others were not on show before.
    std::vector<QModelIndex> pending{node};
    while (!pending.empty()) {
        const QModelIndex p = pending.back();
        pending.pop_back();
        const int rows = model()->rowCount(p);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex child = model()->index(r, 0, p);
            if (IsSelected(child))
                inside.append(child);
            if (child == currentIndex())
                focusInside = true;
            if (isExpanded(child))
                pending.push_back(child);
        }
    }
    ApplySelection(inside, false);
    if (focusInside) {
        // A selected folder takes the focus; otherwise nothing keeps it.
        if (IsSelected(node))
            SetNodeState(node, Focus);
        else
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

// ---- Mouse ----

void CMultiTree::mousePressEvent(QMouseEvent* event) {
    if (!m_multi) {
        QTreeView::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        m_pressTime = event->timestamp();
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        event->accept();
        return;
    }
    const Hit hit = HitTest(pos);
    if (hit.node.isValid() && hit.part == HitButton) {
        // A right press on the button is swallowed without toggling the folder.
        if (event->button() == Qt::LeftButton) {
            setExpanded(hit.node, !isExpanded(hit.node));
            Clicked(hit.node, HitButton, Qt::LeftButton);
        }
        event->accept();
        return;
    }
    if (hit.node.isValid() && (hit.part == HitIcon || hit.part == HitLabel)) {
        PressOnNode(event, hit);
        return;
    }
    StartBand(event);
}

// Records the press for the later move or release, and makes only those changes that must not
// wait. Modifiers are kept from this moment, so letting go of Ctrl before the button makes no
// difference.
void CMultiTree::PressOnNode(QMouseEvent* event, const Hit& hit) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    m_track = Track::Press;
    m_pressNode = hit.node;
    m_pressPart = hit.part;
    m_pressButton = event->button();
    m_pressModifiers = mods;
    m_pressPos = event->position().toPoint();
    m_pressPlatform = false;
    if (event->button() == Qt::RightButton) {
        if (ctrl && !shift)
            m_anchor = hit.node;
        // A right press on a node that is already selected keeps the whole selection, so what
        // follows can apply to the group.
        if (!ctrl && !shift && !IsSelected(hit.node)) {
            ClearVisibleSelection();
            m_anchor = QPersistentModelIndex();
        }
        SetNodeState(hit.node, Focus | Select);
        event->accept();
        return;
    }
    // Shift alone on a label also takes this path. The range code below is reached from the icon,
    // or from the label with Ctrl and Shift together.
    if (hit.part == HitLabel && !ctrl) {
        // The plain label press of a single-selection tree: nothing changes until the button
        // comes up, and a drag takes the selection as it is.
        m_pressPlatform = true;
        event->accept();
        return;
    }
    if (shift) {
        // The start of the range is read before the focus moves to the pressed node. It then stays
        // for further Shift presses: from row 2, Shift on row 5 selects 2 to 5, and Shift on row 3
        // afterwards selects 2 to 3.
        if (!m_anchor.isValid())
            m_anchor =
                currentIndex().isValid() ? QPersistentModelIndex(currentIndex()) : QPersistentModelIndex(hit.node);
        SelectRange(m_anchor, hit.node, !ctrl);
        SetNodeState(hit.node, Focus);
    } else if (!ctrl) {
        // Pressing a selected node leaves the others selected, because a drag may follow;
        // ReleaseOnNode narrows the selection if none does. With Ctrl nothing changes here either,
        // as the toggle waits for the release.
        if (!IsSelected(hit.node)) {
            ClearVisibleSelection();
            SetNodeState(hit.node, Select);
        }
        SetNodeState(hit.node, Focus);
    }
    if (!shift)
        m_anchor = QPersistentModelIndex();
    event->accept();
}

void CMultiTree::mouseMoveEvent(QMouseEvent* event) {
    if (!m_multi) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (m_track == Track::Band) {
        MoveBand(pos);
        event->accept();
        return;
    }
    if (m_track == Track::Press) {
        // Small movements still count as a click until the platform's drag distance is reached.
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
            event->accept();
            return;
        }
        // Ends the press before the drag starts, so the later release is not taken for a click.
        m_track = Track::None;
        const QModelIndex node = m_pressNode;
        if (!node.isValid())
            return;
        if (m_pressButton == Qt::RightButton) {
            BeginRightDrag(node, pos);
        } else {
            // After a Ctrl press the node may still be unselected, so it joins the selection
            // before being dragged. A label press leaves the selection as it was.
            if (!m_pressPlatform)
                SetNodeState(node, Focus | Select);
            if (dragEnabled())
                BeginDrag(node, pos, event->timestamp());
        }
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void CMultiTree::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_multi) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    // Either the left or the right button ends the rectangle, whichever of them started it.
    if (m_track == Track::Band && event->button() & (Qt::LeftButton | Qt::RightButton)) {
        EndBand(event->button(), m_bandShown);
        event->accept();
        return;
    }
    if (m_track == Track::Press && event->button() == m_pressButton) {
        ReleaseOnNode(event);
        event->accept();
        return;
    }
    event->accept();
}

// Completes a click that did not turn into a drag. A plain left click leaves just this node
// selected, Ctrl toggles it, and Shift needs only the focus because the range was made on the
// press. Clicked comes last, so it sees the final selection.
void CMultiTree::ReleaseOnNode(QMouseEvent* event) {
    m_track = Track::None;
    const QModelIndex node = m_pressNode;
    if (!node.isValid())
        return;
    const bool ctrl = m_pressModifiers & Qt::ControlModifier;
    const bool shift = m_pressModifiers & Qt::ShiftModifier;
    if (m_pressButton == Qt::LeftButton) {
        if (m_pressPlatform || (!shift && !ctrl)) {
            for (const QModelIndex& other : SelectedNodes())
                if (other != node)
                    SetNodeState(other, Deselect);
            SetNodeState(node, Focus | Select);
        } else if (!shift && ctrl) {
            SetNodeState(node, Focus);
            SetNodeState(node, IsSelected(node) ? Deselect : Select);
        } else {
            SetNodeState(node, Focus);
        }
    }
    setFocus(Qt::MouseFocusReason);
    Clicked(node, m_pressPart, event->button());
}

// Qt sends this in place of the second press. Since m_track is not set here, the release that
// follows does nothing more. DoubleClicked may receive an invalid node when the click missed the
// rows.
void CMultiTree::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_multi) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    const Hit hit = HitTest(event->position().toPoint());
    if (event->button() == Qt::LeftButton && hit.part == HitButton) {
        mousePressEvent(event); // a second click on the button
        return;
    }
    if (event->button() == Qt::LeftButton)
        DoubleClicked(hit.node, hit.part, event->modifiers());
    event->accept();
}

// ---- Selection rectangle ----

void CMultiTree::StartBand(QMouseEvent* event) {
    m_track = Track::Band;
    m_pressButton = event->button();
    m_pressModifiers = event->modifiers();
    m_pressPos = event->position().toPoint();
    // Kept in content coordinates, so the corner stays on its row while the view scrolls.
    m_bandOrigin = m_pressPos + ContentOffset();
    m_bandCursor = m_pressPos;
    m_bandShown = false;
    m_bandInside.clear();
    m_bandBefore.clear();
    event->accept();
}

void CMultiTree::MoveBand(QPoint pos) {
    m_bandCursor = pos;
    // Until the mouse has gone the drag distance, this is still a click on empty space and the
    // selection is left alone.
    if (!m_bandShown) {
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        m_bandShown = true;
        if (!(m_pressModifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
            ClearVisibleSelection();
        // Taken after the clearing above, so for a plain rectangle it starts out empty or holds
        // only what SelectionChanging refused to release.
        for (const QModelIndex& n : SelectedNodes())
            m_bandBefore.insert(n);
        if (!m_band)
            m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
        m_band->show();
        m_bandTimer.start();
    }
    ScrollTowards(pos);
    UpdateBand();
}

// Scrolls by one step on an axis where the position lies outside the viewport. The result says
// that it lies outside, even when the scroll bar is already at its end.
bool CMultiTree::ScrollTowards(QPoint pos) {
    const QRect area = viewport()->rect();
    bool outside = false;
    if (pos.y() < area.top()) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        outside = true;
    } else if (pos.y() > area.bottom()) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        outside = true;
    }
    if (pos.x() < area.left()) {
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        outside = true;
    } else if (pos.x() > area.right()) {
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        outside = true;
    }
    return outside;
}

// No move events arrive while the mouse is held still, so the timer keeps scrolling from the last
// known position and updates the rectangle over the rows that come into view.
void CMultiTree::OnBandTimer() {
    if (m_track != Track::Band || !m_bandShown) {
        m_bandTimer.stop();
        return;
    }
    if (ScrollTowards(m_bandCursor))
        UpdateBand();
}

// Counts rows from the top of the shown tree and steps from the row at the top of the viewport,
// which is cheap for nearby rows. With rows 20 high and an offset of 60, the walk starts at row 3.
// Beyond the last row the result is invalid.
QModelIndex CMultiTree::NodeAtVisualRow(int row) const {
    // From the top row on screen, whose visual row follows from the scroll position.
    QModelIndex node = indexAt(QPoint(header()->sectionViewportPosition(0) + 1, 1));
    if (!node.isValid())
        return {};
    int at = verticalOffset() / RowHeight();
    for (; node.isValid() && at < row; ++at)
        node = indexBelow(node);
    for (; node.isValid() && at > row; --at)
        node = indexAbove(node);
    return node;
}

// Works out which nodes the rectangle touches now and compares them with m_bandInside from the
// last update.
void CMultiTree::UpdateBand() {
    const QPoint offset = ContentOffset();
    const QRect band = QRect(m_bandOrigin, m_bandCursor + offset).normalized();
    // Clipped to one pixel beyond the viewport, so where the rectangle goes on outside, its border
    // is not drawn along the edge.
    m_band->setGeometry(band.translated(-offset).intersected(viewport()->rect().adjusted(-1, -1, 1, 1)));
    QSet<QPersistentModelIndex> inside;
    // Rows are found by division: if they were 20 high, a rectangle from 45 to 85 would cover rows
    // 2 to 4. The top can be negative when the mouse is above the content.
    const int first = std::max(0, band.top() / RowHeight());
    const int last = band.bottom() / RowHeight();
    QModelIndex node = NodeAtVisualRow(first);
    for (int row = first; node.isValid() && row <= last; ++row, node = indexBelow(node)) {
        const QRect icon = IconRect(node).translated(offset);
        const QRect label = LabelRect(node).translated(offset);
        // The area from icon to label has to be touched; the empty space after the label does not
        // count.
        const QRect parts(QPoint(icon.left(), std::min(icon.top(), label.top())),
                          QPoint(label.right(), std::max(icon.bottom(), label.bottom())));
        if (parts.intersects(band))
            inside.insert(node);
    }
    const bool ctrl = m_pressModifiers & Qt::ControlModifier;
    // Nodes the rectangle has left go back to the state they had before it was opened.
    for (const QPersistentModelIndex& n : std::as_const(m_bandInside))
        if (n.isValid() && !inside.contains(n))
            SetNodeState(n, m_bandBefore.contains(n) ? Select : Deselect);
    for (const QPersistentModelIndex& n : std::as_const(inside)) {
        // Ctrl flips the state from before the rectangle, not the current one, so repeated updates
        // give the same result. A node that was selected is deselected while inside and selected
        // again once the rectangle leaves it.
        const bool selected = ctrl ? !m_bandBefore.contains(n) : true;
        SetNodeState(n, selected ? Select : Deselect);
    }
    m_bandInside = inside;
}

void CMultiTree::EndBand(Qt::MouseButton button, bool moved) {
    m_track = Track::None;
    m_bandTimer.stop();
    if (m_band)
        m_band->hide();
    m_bandShown = false;
    // Without movement it was a click on empty space, which clears the selection unless Ctrl or
    // Shift was held at the press.
    if (!moved && !(m_pressModifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
        ClearVisibleSelection();
    m_bandInside.clear();
    m_bandBefore.clear();
    Clicked(QModelIndex(), HitNowhere, button);
}

// ---- Keys ----

void CMultiTree::keyPressEvent(QKeyEvent* event) {
    if (!m_multi) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // Keys do not reach the tree while a rectangle is being tracked, so the focus cannot move
    // under it.
    if (m_track == Track::Band) {
        if (event->key() == Qt::Key_Escape) {
            ClearVisibleSelection();
            m_track = Track::None;
            m_bandTimer.stop();
            m_band->hide();
            m_bandShown = false;
            m_bandInside.clear();
            m_bandBefore.clear();
        }
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        MoveFocusByKey(event);
        return;
    default:
        break;
    }
    const QModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    // Type-ahead and the like moved the focus: the node is selected as a click would.
    const QModelIndex after = currentIndex();
    // Keys that leave the focus where it was, such as select all, keep the selection they made.
    if (after.isValid() && after != before) {
        ClearVisibleSelection();
        SetNodeState(after, Select);
    }
}

// Up and Down handle the modifiers here: plain moves the selection, Ctrl moves just the focus, and
// Shift selects from the anchor. The other keys get their target from QTreeView and select that
// single node whatever the modifiers.
void CMultiTree::MoveFocusByKey(QKeyEvent* event) {
    event->accept();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const QModelIndex old = currentIndex();
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // Set before the focus moves, so the range starts at the old node. From row 3, Shift+Down
        // twice selects 3 to 5, and Shift+Up then shrinks it to 3 to 4.
        if (!m_anchor.isValid())
            m_anchor = old;
        if (!ctrl && !shift) {
            m_anchor = QPersistentModelIndex();
            ClearVisibleSelection();
        }
        QModelIndex next;
        if (!old.isValid())
            next = model() ? model()->index(0, 0) : QModelIndex();
        else
            next = event->key() == Qt::Key_Up ? indexAbove(old) : indexBelow(old);
        if (!next.isValid()) {
            // At the top or bottom end the selection has already been cleared, so the node that
            // keeps the focus is selected again.
            if (old.isValid() && !ctrl && !shift)
                SetNodeState(old, Select);
            return;
        }
        if (shift) {
            SelectRange(m_anchor.isValid() ? QModelIndex(m_anchor) : next, next, true);
            SetNodeState(next, Focus);
        } else if (ctrl) {
            SetNodeState(next, Focus);
        } else {
            SetNodeState(next, Focus | Select);
        }
        scrollTo(next);
        return;
    }
    CursorAction action = MoveDown;
    switch (event->key()) {
    case Qt::Key_Left:
        action = MoveLeft;
        break;
    case Qt::Key_Right:
        action = MoveRight;
        break;
    case Qt::Key_Home:
        action = MoveHome;
        break;
    case Qt::Key_End:
        action = MoveEnd;
        break;
    case Qt::Key_PageUp:
        action = MovePageUp;
        break;
    default:
        action = MovePageDown;
        break;
    }
    // QTreeView expands or collapses for Left and Right on the way.
    const QModelIndex next = moveCursor(action, event->modifiers());
    // When Left or Right merely collapsed or expanded the folder, the node is unchanged and the
    // selection stays.
    if (!next.isValid() || next == old)
        return;
    m_anchor = QPersistentModelIndex();
    ClearVisibleSelection();
    SetNodeState(next, Focus | Select);
    scrollTo(next);
}

// Selects the shown rows between two nodes, given in either order. Both should be shown, because
// the walk follows the rows on display and stops early only on meeting the lower one.
void CMultiTree::SelectRange(const QModelIndex& from, const QModelIndex& to, bool deselectOthers) {
    if (!from.isValid() || !to.isValid())
        return;
    QModelIndex top = from, bottom = to;
    if (PathOf(to) < PathOf(from))
        std::swap(top, bottom);
    QModelIndexList range;
    QSet<QModelIndex> inRange;
    for (QModelIndex n = top; n.isValid(); n = indexBelow(n)) {
        range.append(n);
        inRange.insert(n);
        if (n == bottom)
            break;
    }
    if (deselectOthers) {
        QModelIndexList others;
        // Nodes inside the range are left out, so those already selected are not reported as
        // deselected and then selected again.
        for (const QModelIndex& n : SelectedNodes())
            if (!inRange.contains(n))
                others.append(n);
        ApplySelection(others, false);
    }
    ApplySelection(range, true);
}

} // namespace velkin
