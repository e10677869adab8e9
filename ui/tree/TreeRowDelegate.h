#pragma once

#include <QStyledItemDelegate>

namespace velkin {

class CMultiTree;

// Draws one row of the multi-selection tree the way its hit test sees it: the 16x16 icon, then
// the label, which alone carries the selection, the focus frame and the drop highlight; the
// label under the mouse is underlined (hot tracking). Rows are 28 pixels high.
class TreeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 28;
    static constexpr int kIconSize = 16;

    explicit TreeRowDelegate(CMultiTree* tree);

    // The icon's and the label's rectangles within a node's item rectangle.
    static QRect IconRect(const QRect& item);
    static QRect LabelRect(const QRect& item, const QString& label, const QFontMetrics& metrics);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    CMultiTree* tree() const { return m_tree; }

private:
    CMultiTree* m_tree;
};

} // namespace velkin
