/*
 * Lays out and paints one tree row. Painting and the size hint both take their geometry from
 * IconRect and LabelRect, and the editor starts from IconRect, so a change to the spacing reaches
 * all three. Label and icon come from the model's display and decoration roles, while the tree
 * itself is asked for the drop target and the focused node.
 */
#include "ui/tree/TreeRowDelegate.h"

#include "ui/tree/CMultiTree.h"

#include <QApplication>
#include <QPainter>

namespace velkin {
namespace {

constexpr int kIconLeft = 3;
constexpr int kLabelGap = 4;
constexpr int kLabelPadding = 3;

} // namespace

TreeRowDelegate::TreeRowDelegate(CMultiTree* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

// Centred vertically: in a 28-pixel row the icon starts 6 pixels down and covers x 3 to 18.
QRect TreeRowDelegate::IconRect(const QRect& item) {
    return QRect(item.left() + kIconLeft, item.top() + (item.height() - kIconSize) / 2, kIconSize, kIconSize);
}

// QRect::right() is the last pixel inside, hence the + 1: for an item at x 0 the label starts at
// 18 + 1 + 4 = 23. The width follows the text, with padding on both sides.
QRect TreeRowDelegate::LabelRect(const QRect& item, const QString& label, const QFontMetrics& metrics) {
    const int left = IconRect(item).right() + 1 + kLabelGap;
    const int height = metrics.height() + 4;
    return QRect(left, item.top() + (item.height() - height) / 2, metrics.horizontalAdvance(label) + 2 * kLabelPadding,
                 height);
}

void TreeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString label = index.data(Qt::DisplayRole).toString();
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect = IconRect(option.rect);
    const QRect labelRect = LabelRect(option.rect, label, option.fontMetrics);
    icon.paint(painter, iconRect);

    const bool selected = option.state & QStyle::State_Selected;
    const bool highlighted = m_tree && m_tree->IsDropHighlighted(index);
    const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    QColor text = option.palette.color(group, QPalette::Text);
    // A drop target uses the active colours even in an inactive window, as a drag may come while
    // another window is active.
    if (selected || highlighted) {
        // The selection shows without the focus as well.
        painter->fillRect(labelRect, option.palette.color(highlighted ? QPalette::Active : group, QPalette::Highlight));
        text = option.palette.color(highlighted ? QPalette::Active : group, QPalette::HighlightedText);
    }
    QFont font = option.font;
    // A selected row keeps its highlight text colour under the mouse. The rectangle was measured
    // beforehand, so the underline does not alter it.
    if ((option.state & QStyle::State_MouseOver) && !selected) {
        font.setUnderline(true);
        text = option.palette.color(group, QPalette::Link);
    }
    // The view's painter goes on to other rows, so font and pen are restored afterwards.
    painter->save();
    painter->setFont(font);
    painter->setPen(text);
    painter->drawText(labelRect.adjusted(kLabelPadding, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      label);
    painter->restore();
    if (m_tree && index == m_tree->FocusedNode() && m_tree->hasFocus()) {
        QStyleOptionFocusRect frame;
        frame.initFrom(m_tree);
        frame.rect = labelRect;
        frame.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, m_tree);
    }
}

// Only the left edge and height of `item` matter to LabelRect, so its width can be 0. A 100-pixel
// text gives a label from 23 to 128 and a hint of 132.
QSize TreeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString label = index.data(Qt::DisplayRole).toString();
    const QRect item(0, 0, 0, kRowHeight);
    return QSize(LabelRect(item, label, option.fontMetrics).right() + 4, kRowHeight);
}

void TreeRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const {
    const QRect icon = IconRect(option.rect);
    const int left = icon.right() + 1 + kLabelGap;
    const int height = std::min(option.rect.height(), editor->sizeHint().height());
    // The editor runs to the row's right edge but is at least 120 wide, so a narrow row still
    // leaves room to type.
    const int width = std::max(option.rect.right() - left, 120);
    editor->setGeometry(left, option.rect.top() + (option.rect.height() - height) / 2, width, height);
}

} // namespace velkin
